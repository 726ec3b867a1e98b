#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "app/life/app_seams.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "engine/hv_task_helper.h"
#include "program/program_test_support.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_user_table_operation.h"

namespace {

using kit::testing::pumpUntil;

class ProgramStartUp : public program_test::StartedProgram {
protected:
    static std::vector<std::shared_ptr<DBUserInfo>> storedSignIns()
    {
        std::vector<std::shared_ptr<DBUserInfo>> rows;
        auto all = HVUserTableOperation::shardUserTable()->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
        if (all) {
            for (const auto& row : *all)
                rows.push_back(row.objectAs<DBUserInfo>());
        }
        return rows;
    }
};

// Every place a lower layer calls a higher one through is filled once the layers are
// registered as the program registers them.
TEST_F(ProgramStartUp, EverySeamOfTheFacadeTheEngineAndTheAppLayerIsFilled)
{
    launch();
    EXPECT_EQ(HVFacadeServices::unregisteredServices(), std::vector<std::string> {});
    EXPECT_EQ(HVAppSeams::shared().emptyHooks(), std::vector<std::string> {});
    EXPECT_TRUE(HVEngineSeams::hasTaskRunningHandler());
    EXPECT_TRUE(HVUnity::hasApplicationWindowSource());
    EXPECT_EQ(HVUnity::applicationWindow(), delegate->window);
}

// A sign-in through the sign-in screen is remembered on the device: after a restart the program
// signs the user in again by itself, and the stored sign-ins keep one row for the name, under a
// fresh random id each time (never the session id).
TEST_F(ProgramStartUp, ASignInThroughTheScreenIsRememberedAcrossARestart)
{
    launch();
    auto window = delegate->window;
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->rootViewController()->className(), "HVLoginViewController");
    ASSERT_NO_FATAL_FAILURE(signInThroughTheScreen("demo", "demo123"));

    auto rows = storedSignIns();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name, kit::Text("demo"));
    const std::string firstId = rows[0]->userId.value_or("");
    EXPECT_EQ(firstId.size(), 36u);
    EXPECT_NE(kit::Text(firstId), HVLoginModel::shardStance()->sessionId());
    EXPECT_EQ(rows[0]->password, kit::Text("demo123"));

    // The program starts again on the same home.
    window->setRootViewController(nullptr);
    settle();
    HVUIApplication::shardStance()->mainViewController.reset();
    launch();
    ASSERT_TRUE(pumpUntil([] { return HVUIApplication::shardStance()->mainViewController.lock() != nullptr; }, 30));
    settle();
    EXPECT_NE(delegate->window->rootViewController()->className(), "HVLoginViewController");
    EXPECT_EQ(HVLoginModel::shardStance()->userName(), kit::Text("demo"));
    rows = storedSignIns();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name, kit::Text("demo"));
    EXPECT_EQ(rows[0]->userId.value_or("").size(), 36u);
    EXPECT_NE(rows[0]->userId, kit::Text(firstId));
}

}
