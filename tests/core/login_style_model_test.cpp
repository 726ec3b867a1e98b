/*
 * Checks the login and style singletons. HVLoginModel reports each change of its exit flag as the
 * kLoginedForPushAction action sent through the HVUIApplication singleton's handlers. It also
 * derives admin rights from the role text and falls back to the standard user defaults for the
 * user name. HVStyleModel is checked for a single instance under concurrent first calls and for
 * how it reads its watermark switches. The fixture resets the standard defaults before each test
 * and removes the application handlers after it.
 */
#include <thread>

#include <gtest/gtest.h>

#include "kit/foundation/text_values.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_style_model.h"
#include "core/models/hv_ui_application.h"
#include "kit/foundation/user_defaults.h"
#include "kit/testing/testing.h"

namespace {

class LoginModelTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::UserDefaults::resetStandardForTesting();
    }
    void TearDown() override
    {
        // The handlers capture test locals, so they are removed before those locals go out of
        // scope.
        HVUIApplication::shardStance()->removeAllHandlers();
        KitTest::TearDown();
    }
};

// Each test runs in a process of its own, so this is the model's first access.
TEST_F(LoginModelTest, EverySettingOfTheExitFlagSendsAction2802FromTheVeryFirstAccess)
{
    // The first shardStance call creates the model with the exit flag set and sends the action
    // once, with empty parameters. Inside the handler, shardStance already returns that instance.
    // Later shardStance calls send nothing, while every setIsExit call sends again even when the
    // value repeats, giving four calls in total.
    std::vector<std::pair<HVLoginModel*, bool>> seen;
    HVUIApplication::shardStance()->setActionHandler(HVLoginModel::kLoginedForPushAction, [&](const kit::Dict& params) {
        EXPECT_TRUE(params.empty());
        auto model = HVLoginModel::shardStance(); // the handler reads the model it is told about
        seen.emplace_back(model.get(), model->isExit());
    });

    auto model = HVLoginModel::shardStance();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, model.get());
    EXPECT_TRUE(seen[0].second);
    EXPECT_EQ(HVLoginModel::shardStance(), model);
    EXPECT_EQ(seen.size(), 1u);

    model->setIsExit(true);
    model->setIsExit(true);
    model->setIsExit(false);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[1].second);
    EXPECT_TRUE(seen[2].second);
    EXPECT_FALSE(seen[3].second);
}

TEST_F(LoginModelTest, AdminIsTheBitOfValueFourOfTheRole)
{
    struct Case {
        kit::Text role;
        bool admin;
    };
    // The role is read as an integer and only the bit of value 4 counts: 4, 5 and 12 have it,
    // while 3 and 8 do not. Non-numeric or absent text is never admin.
    const Case cases[] = { { "4", true }, { "5", true }, { "12", true }, { "3", false }, { "8", false }, { "member", false },
        { std::nullopt, false } };
    auto model = HVLoginModel::shardStance();
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.role));
        model->setRole(c.role);
        EXPECT_EQ(model->isAdmin(), c.admin);
    }
}

TEST_F(LoginModelTest, UserNameFallsBackToTheStoredDefaultUntilOneIsSet)
{
    auto model = HVLoginModel::shardStance();
    // With nothing set and nothing stored the name is absent. The stored "username" default fills
    // in until setUserName gives a value of the model's own.
    EXPECT_EQ(model->userName(), std::nullopt);
    kit::UserDefaults::standard().setObject("username", "alice");
    EXPECT_EQ(model->userName(), "alice");
    model->setUserName(std::string("bob"));
    EXPECT_EQ(model->userName(), "bob");
}

TEST(HVStyleModel, OneInstanceUnderConcurrentFirstCallsAndSwitchesOnlyOnTrue)
{
    // Eight threads race on the first call, and all of them must receive the same pointer.
    std::vector<std::shared_ptr<HVStyleModel>> models(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < models.size(); ++i)
        threads.emplace_back([&models, i] { models[i] = HVStyleModel::shareStyleModel(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& model : models)
        EXPECT_EQ(model, models[0]);

    auto style = HVStyleModel::shareStyleModel();
    struct Case {
        kit::Text value;
        bool on;
    };
    // Only the exact lowercase text "true" turns either switch on. "TRUE", "1" and absent text
    // leave it off.
    for (const auto& c : { Case { "true", true }, Case { "TRUE", false }, Case { "1", false }, Case { std::nullopt, false } }) {
        SCOPED_TRACE(kit::describe(c.value));
        EXPECT_TRUE(style->setTextField("watermark_enable", c.value));
        EXPECT_TRUE(style->setTextField("is_open_watermark", c.value));
        EXPECT_EQ(style->isWatermarkEnabled(), c.on);
        EXPECT_EQ(style->isWatermarkOpenByDefault(), c.on);
    }
    // "index" is not a field setTextField accepts, so the call returns false.
    EXPECT_FALSE(style->setTextField("index", std::string("1")));
}

}
