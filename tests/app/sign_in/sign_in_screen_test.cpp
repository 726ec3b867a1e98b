/*
 * Drives the sign-in screen against the fake server, using the shared ScreenTest fixture. Each
 * test makes a new screen the window's root, fills the name and password, taps the sign-in button
 * and checks what follows. The domain test swaps the sign-in action for a recorder, so the
 * parameters the screen sends can be compared and the screen gets its response at once; the other
 * tests go through the registered action and the server. Table-driven cases run one after another
 * in a single test, so each case settles the run loop and detaches its screen before the next
 * begins.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_net_work.h"
#include "app/sign_in/sign_in_view_controller.h"
#include "app/sign_in/test_support.h"
#include "core/settings/hv_user_defaults.h"
#include "kit/ui/application.h"
#include "kit/ui/label.h"
#include "kit/ui/table_view.h"

namespace {

using kit::testing::pumpUntil;
using kit::testing::tap;

// Adds two helpers to ScreenTest: one puts a fresh sign-in screen in front, the other records what
// the sign-in action receives.
class SignInScreen : public sign_in_test::ScreenTest {
protected:
    // Making the screen the root is what makes it appear. The domain test relies on that
    // appearance to reload the domains, so it needs a new screen for each case.
    std::shared_ptr<HVLoginViewController> showSignIn()
    {
        auto screen = HVLoginViewController::create();
        window->setRootViewController(screen);
        return screen;
    }
    // Keeps the parameters of every sign-in the screen sends, and answers "0".
    std::vector<kit::Dict> captureSignIns()
    {
        // The vector is shared between the fixture and the handler, so the records outlive this
        // call; sent() reads through m_sent and needs this to have run first.
        auto sent = std::make_shared<std::vector<kit::Dict>>();
        m_sent = sent;
        // Replaces the handler for the sign-in action on the shared application object.
        // ScreenTest::TearDown removes all handlers, so the replacement ends with the test.
        HVUIApplication::shardStance()->setActionHandler(1901, [sent](const kit::Dict& params) {
            sent->push_back(params);
            // Only when the parameters carry the screen under "viewcontroller" is its
            // loginResponse: performed from inside the handler. Otherwise only the record is kept.
            if (auto screen = params["viewcontroller"].objectAs<kit::Object>())
                screen->perform("loginResponse:", kit::Value(std::string("0")));
        });
        return {};
    }
    // Dereferences m_sent, which stays null until captureSignIns has run.
    const std::vector<kit::Dict>& sent() const { return *m_sent; }

    std::shared_ptr<std::vector<kit::Dict>> m_sent;
};

TEST_F(SignInScreen, DomainRowFollowsTheServerAndTheChoiceIsSentWithTheSignIn)
{
    using Domain = std::vector<std::pair<std::string, std::string>>;
    // Each domain is a list of name/value pairs: dnName is the text the label is expected to show,
    // and timesid is the value expected in domainTimeSid.
    const std::vector<Domain> two { { { "dnName", "Sales" }, { "timesid", "t1" } }, { { "dnName", "Labs" }, { "timesid", "t2" } } };
    // rowShown is whether the domain row is visible after the reload; label is the label text when
    // sign-in is tapped; domainSent and timeSid are the expected domainLoginEnable and
    // domainTimeSid parameters.
    struct Case {
        const char* name;
        bool switchOn;
        std::vector<Domain> domains;
        std::optional<long long> pickRow; // chosen from the drop-down list after the reload
        bool rowShown;
        const char* label;
        bool domainSent;
        const char* timeSid;
    };
    // The menu lists a plain sign-in row first, then the domains. Picking row 2 of three selects
    // Labs with t2, and picking row 0 gives "Normal User Login" with no domain and an empty time
    // sid, even with the switch on. With the switch off the row still shows but names no domain.
    const Case cases[] = {
        { "switch on: the first domain", true, two, std::nullopt, true, "Sales", true, "t1" },
        { "switch off: no domain", false, two, std::nullopt, true, "Normal User Login", false, "" },
        { "second domain picked", false, two, 2, true, "Labs", true, "t2" },
        { "row 0 picked", true, two, 0, true, "Normal User Login", false, "" },
        { "no domains offered", true, {}, std::nullopt, false, "Normal User Login", false, "" },
    };
    // Installed once before the loop, so every case's sign-in lands in the same vector and each
    // case checks only sent().back().
    captureSignIns();
    // The fake server answers the domain calls inside a session only.
    auto signer = HVNewSeverApi::createWithServer(server.baseUrl(), server.baseUrl(), std::nullopt);
    // Signs in through the API, apart from the screen, to get a session; the sign-in counts only
    // if errorInfo is null.
    ASSERT_EQ(signer->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::nullopt)->errorInfo, nullptr);
    // Gives that session to the shared network object, so the screen's domain requests run inside
    // it.
    HVNetWork::shardstance()->setSessionid(signer->sessionid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the fake service before the screen is made, so the reload on appearance sees
        // this case's switch and domain list.
        server.state().updateService([&](fake::Service& service) {
            service.domainLoginEnabled = c.switchOn;
            service.domains = c.domains;
        });
        auto screen = showSignIn(); // appearing reloads the domains
        EXPECT_EQ(!screen->domainView->isHidden(), c.rowShown);
        if (c.pickRow) {
            ASSERT_TRUE(tap(screen->domainMoreButton));
            ASSERT_TRUE(screen->domainMenu && screen->domainMenu->isShown());
            // Three rows: the plain sign-in row plus the two entries of two.
            EXPECT_EQ(screen->domainMenu->tableView()->numberOfRowsInSection(0), 3);
            ASSERT_TRUE(kit::testing::selectRow(screen->domainMenu->tableView(), kit::IndexPath { 0, *c.pickRow }));
            // Waits until the menu is closed and has left the view tree before the label is read.
            ASSERT_TRUE(pumpUntil([&] { return !screen->domainMenuShown && !screen->domainMenu->superview(); }));
        }
        EXPECT_EQ(screen->domainLabel->text(), kit::Text(c.label));
        screen->userName->setText("demo");
        screen->password->setText("demo123");
        ASSERT_TRUE(tap(screen->loginBtn));
        // At least one sign-in must have reached the recorder, or back() below would be undefined.
        ASSERT_FALSE(sent().empty());
        EXPECT_EQ(kit::boolValue(sent().back()["domainLoginEnable"]), c.domainSent);
        EXPECT_EQ(sent().back()["domainTimeSid"].optionalText(), kit::Text(c.timeSid));
        // The role is expected to be "self" whichever domain is chosen.
        EXPECT_EQ(sent().back()["loginrole"].optionalText(), kit::Text("self"));
        // Lets the requests started by the sign-in finish, then drops the screen so the next case
        // builds a new one.
        settle();
        window->setRootViewController(nullptr);
    }
}

TEST_F(SignInScreen, NoRememberedUsersListsOneRowThatCannotBeChosen)
{
    auto screen = showSignIn();
    screen->userName->setText("typed");
    ASSERT_TRUE(tap(screen->userNameButton));
    ASSERT_TRUE(screen->userListMenu && screen->userListMenu->isShown());
    auto table = screen->userListMenu->tableView();
    // With no remembered names the list still has exactly one row, titled "NO Data".
    ASSERT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(screen->dropDownListMenuTitleOfItemAtIndex(*screen->userListMenu, 0), std::optional<std::string>("NO Data"));
    kit::testing::selectRow(table, kit::IndexPath { 0, 0 });
    settle();
    // Selecting that row must leave the typed name untouched.
    EXPECT_EQ(screen->userName->text(), "typed");
    // Closes the list only if it is still shown, so the window has no open menu before the final
    // settle.
    if (screen->userListMenu->isShown())
        screen->setUserListMenuShown(false);
    settle();
}

TEST_F(SignInScreen, NoticeOfAnEarlierSignInElsewhereFollowsTheSignIn)
{
    // The first sign-in is recorded from Hangzhou and the second from Shenzhen; the alert after
    // the second must name the earlier city.
    server.state().setSignInCity("Hangzhou");
    // This first sign-in goes through the network object, not the screen.
    ASSERT_TRUE(HVNetWork::shardstance()->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::string(), false, false));
    settle();
    server.state().setSignInCity("Shenzhen");

    auto screen = showSignIn();
    // The name is cleared and typed the way a user enters it, while the password is set directly.
    kit::testing::clearText(screen->userName);
    kit::testing::typeText(screen->userName, "demo");
    screen->password->setText("demo123");
    ASSERT_TRUE(tap(screen->loginBtn));
    auto alerts = kit::ui::AlertView::visibleAlerts();
    // Exactly one alert is expected; its title must contain the earlier city, and its message and
    // first button are compared to the given texts.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0]->title().value_or("").find("Hangzhou"), std::string::npos) << alerts[0]->title().value_or("(null)");
    EXPECT_EQ(alerts[0]->message(), kit::Text("login other place exception tip"));
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), kit::Text("determine"));
}

// Records what the screen hands the application delegate.
class RecordingDelegate final : public kit::Object, public kit::ui::ApplicationDelegate {
public:
    // Each URL the screen passes to uploadFileByOtherApp:, in call order.
    std::vector<std::string> uploads;
    const kit::SelectorTable& selectors() const override
    {
        // A function-local static built once, which adds one selector to the base object's table;
        // its handler casts the receiver back to RecordingDelegate.
        static const kit::SelectorTable table(&kit::Object::selectors(),
            {
                { "uploadFileByOtherApp:", [](kit::Object& self, const kit::Value& url) {
                     static_cast<RecordingDelegate&>(self).uploads.push_back(url.textOr());
                     return kit::Value();
                 } },
            });
        return table;
    }
};

TEST_F(SignInScreen, HandedInFileIsUploadedAfterTheSignInAndItsPathClearedEvenWhenTheFileIsGone)
{
    // The recorder becomes the application delegate for this test, and the earlier delegate is
    // restored at the end.
    auto delegate = std::make_shared<RecordingDelegate>();
    auto previous = kit::ui::Application::shared().delegate();
    kit::ui::Application::shared().setDelegate(delegate);
    const std::string kept = homePath() + "/handed-in.txt";
    // Only the first case's file is written; the second path never exists.
    std::ofstream(kept) << "content";
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> uploads;
    };
    const Case cases[] = {
        { "file there", kept, { "file://" + kept } },
        { "file gone", homePath() + "/gone.txt", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the recordings of the previous case, since the delegate is shared across cases.
        delegate->uploads.clear();
        auto screen = showSignIn();
        // The path is handed to the screen by selector before the sign-in is tapped.
        screen->perform("setTransmissionFilePath:", kit::Value(c.path));
        kit::testing::clearText(screen->userName);
        kit::testing::typeText(screen->userName, "demo");
        screen->password->setText("demo123");
        ASSERT_TRUE(tap(screen->loginBtn));
        EXPECT_EQ(delegate->uploads, c.uploads);
        EXPECT_EQ(screen->transmissionFilePath, std::nullopt);
        settle();
        window->setRootViewController(nullptr);
    }
    kit::ui::Application::shared().setDelegate(previous);
}

}
