/*
 * Tests signing out through the settings pane's quit button, and the pane's handling of
 * session-expiry notices, in a signed-in main window over the fake server. signIn stores the
 * sign-in keys, sets the login controller as root, expects an HVMainViewController in its place,
 * and adds the settings pane to that controller's master column. Snapshot captures the state that
 * can be seen from outside. The first test wraps the handlers for actions 2802, 2203 and 3000 so
 * that each step is recorded before it runs, then checks the order of those steps. Other tests
 * read the user table and the raw database to check how passwords are blanked, and they post
 * expiry notices to check how many alerts appear.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/records/http_response.h"
#include "api/records/server_model_records.h"
#include "app/handlers/hv_ui_application_main.h"
#include "app/life/push_notifications.h"
#include "app/sign_in/sign_in_view_controller.h"
#include "app/sign_in/test_support.h"
#include "browser/browser_registration.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "browser/main_window/settings_pane.h"
#include "core/models/hv_login_model.h"
#include "core/settings/hv_user_defaults.h"
#include "core/util/hv_util_password.h"
#include "engine/hv_transfer_manager.h"
#include "kit/crypto/seal.h"
#include "kit/foundation/notification_center.h"
#include "kit/net/reachability.h"
#include "kit/ui/application.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_transfer_info.h"
#include "store/hv_user_table_operation.h"
#include "store/sqlite_database.h"
#include "store/store_context.h"

namespace {

using kit::testing::pumpUntil;

// What the client looks like at each step of a sign-out that can be heard from outside.
struct Snapshot {
    std::string step;
    // Each flag is one check made when a step is heard. The defaulted equality lets EXPECT_EQ
    // compare whole vectors of snapshots.
    bool accountEmptied, keysGone, signedOut, signInShown, downloadPaused, previewGone, iconBadgeZero, pushCleared, fileListKnown;
    bool operator==(const Snapshot&) const = default;
};

// gtest uses this on a mismatch. It prints the step, then the nine flags as 0/1 digits in field
// order.
void PrintTo(const Snapshot& s, std::ostream* out)
{
    *out << s.step << " [" << s.accountEmptied << s.keysGone << s.signedOut << s.signInShown << s.downloadPaused << s.previewGone
         << s.iconBadgeZero << s.pushCleared << s.fileListKnown << "]";
}

// These are the user-default keys that signIn writes and that a sign-out has to remove.
constexpr const char* kSignInKeys[] = { "userName", "password", "role", "userId", "domainLoginEnable", "domainTimeSid" };

// The signed-in window over the fake server, with the settings pane in its master column.
class SettingsSignOut : public sign_in_test::ScreenTest {
protected:
    void registerMoreLayers() override { HVRegisterBrowserLayer(); }

    void signIn(const std::string& name = "demo", const std::string& password = sign_in_test::kDemoPassword)
    {
        kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kReachableViaWiFi); // transfers run
        HVUserDefaults::hv_setString(name, "userName");
        // The password is stored sealed, not in plain text.
        HVUserDefaults::hv_setString(HVUtil::sealStoredPassword(password), "password");
        HVUserDefaults::hv_setString(std::string("admin"), "role");
        HVUserDefaults::hv_setString(std::string("7"), "userId");
        HVUserDefaults::hv_setBool(false, "domainLoginEnable");
        HVUserDefaults::hv_setString(std::string("sid-1"), "domainTimeSid");
        // The main controller is expected to have replaced the login controller as root. Otherwise
        // the assertion dumps the screen.
        window->setRootViewController(HVLoginViewController::create());
        main = std::dynamic_pointer_cast<HVMainViewController>(window->rootViewController());
        ASSERT_NE(main, nullptr) << kit::testing::dumpScreen();
        pane = std::dynamic_pointer_cast<HVSettingsView>(kit::ui::LayoutFactory::loadLastView(HVSettingsView::kNibName));
        ASSERT_NE(pane, nullptr);
        main->masterView->addSubview(pane);
        settle(); // the region answer after a sign-in reloads the transfers, paused
    }
    void TearDown() override
    {
        // Removes the reachability override and releases every held request before deleting the
        // transfers of directions 0 through 3, so that no block request stays blocked past the
        // test.
        kit::net::Reachability::setStatusForTesting(std::nullopt);
        server.clearFaults();
        server.releaseHeld();
        for (int direction = 0; direction < 4; ++direction)
            HVTransferManager::deleteAllTransfer(direction);
        pane = nullptr;
        main = nullptr;
        sign_in_test::ScreenTest::TearDown();
    }

    // This strict check, which includes domainLoginEnable, is used only at the first 2802 notice,
    // before the sign-in screen can write that key back.
    static bool signInKeysGone()
    {
        return std::all_of(std::begin(kSignInKeys), std::end(kSignInKeys),
            [](const char* key) { return !kit::UserDefaults::standard().object(key).hasValue(); });
    }
    // The sign-in screen writes its own domain switch back as it loads; the rest must stay gone.
    static bool accountKeysGone()
    {
        return std::all_of(std::begin(kSignInKeys), std::end(kSignInKeys), [](const char* key) {
            return std::string_view(key) == "domainLoginEnable" || !kit::UserDefaults::standard().object(key).hasValue();
        });
    }
    bool signInScreenShown() const { return std::dynamic_pointer_cast<HVLoginViewController>(window->rootViewController()) != nullptr; }

    // A download of `path` whose block requests wait until the test lets them go.
    kit::Text heldDownload(const std::string& path, HVTransferDirection direction)
    {
        // The direction decides whether the task is a download or a preview. The file is 3000
        // bytes.
        server.state().addFile("self", path, 3000);
        server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "GET", .path = "/v2/dl_router/nimbrel" + path, .times = -1 });
        auto request = HVTransferInfo::create();
        request->direction = direction;
        request->path = path;
        request->path_type = "self";
        request->from = "";
        request->downloadPath = path;
        return HVTransferManager::addFile(request);
    }
    static int stateOf(const kit::Text& taskId)
    {
        auto record = HVTransferManager::getTaskInfo(taskId);
        // A missing task gives -1, so it never matches a real state.
        return record ? record->task_state : -1;
    }
    // The stored sign-in of `name`, as the table gives it back; nullptr when there is none.
    static std::shared_ptr<DBUserInfo> storedSignIn(const std::string& name)
    {
        // The user row is looked up by name alone. Anything other than exactly one row gives
        // nullptr.
        auto key = DBUserInfo::create();
        key->name = name;
        auto rows = HVUserTableOperation::shardUserTable()->queryData(
            kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, kit::Value(key) } });
        return rows && rows->size() == 1 ? (*rows)[std::size_t { 0 }].objectAs<DBUserInfo>() : nullptr;
    }
    // The password column of `name`'s sign-in row as it lies in the file (sealed).
    static std::string sealedPasswordOf(const std::string& name)
    {
        // Opens the database file directly instead of going through the table layer, so the column
        // is read as stored. Any failure to open or prepare, and a missing row, give "".
        auto database = store::Database::open(store::context::databaseFilePath());
        if (!database)
            return {};
        auto query = database.value()->prepare("select password from UserLoginInfo where username = ?");
        if (!query)
            return {};
        query.value().bind(1, name);
        return query.value().step().valueOr(false) ? query.value().text("password").value_or("") : std::string();
    }
    void quit()
    {
        ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByIdentifier("quitButton")));
        settle();
        ASSERT_TRUE(signInScreenShown());
    }

    std::shared_ptr<HVMainViewController> main;
    std::shared_ptr<HVSettingsView> pane;
};

TEST_F(SettingsSignOut, QuitRunsTheStepsInOrderAndEndsAtTheSignInScreenWithNoSessionLeft)
{
    signIn();
    auto user = HVLoginModel::shardStance();
    // The session id has to be non-empty for the later disk search to mean anything.
    const std::string sessionId = user->sessionId().value_or("");
    ASSERT_FALSE(sessionId.empty());
    // An email is filled in first, so an empty account label afterwards shows that the sign-out
    // emptied it.
    auto reply = SessionResponse::create();
    reply->userInfo = HVUserInfo::createWithDataDic(kit::Value(kit::Dict { { "email", "demo@example.com" }, { "quota", "1024" }, { "used", "0" } }));
    pane->InitHVSettingsViewFormNetData(reply);
    ASSERT_EQ(pane->UserAccountLabel->text(), "demo@example.com");

    kit::Text download = heldDownload("/big.bin", HVTransferDirectionDownload);
    kit::Text preview = heldDownload("/look.pdf", HVTransferDirectionPreview);
    // Both transfers are running and held before the quit.
    ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 2; }));
    // The badge is set to a non-zero value, so a zero afterwards shows it was reset.
    kit::ui::Application::shared().setApplicationIconBadgeNumber(3);
    ASSERT_NE(stateOf(download), HVTaskStatePaused);
    auto fileList = HVUIApplication::shardStance()->fileListViewController.lock();
    ASSERT_NE(fileList, nullptr);

    std::vector<Snapshot> seen;
    // A missing label text counts as "x", which is not emptied. signedOut requires isLogin "0", no
    // session id and the exit flag together.
    auto snap = [&](std::string step) {
        auto& push = kit::services::PushService::shared();
        auto calls = push.calls();
        seen.push_back({ std::move(step), pane->UserAccountLabel->text().value_or("x").empty(), accountKeysGone(),
            user->isLogin() == kit::Text("0") && !user->sessionId() && user->isExit(), signInScreenShown(),
            stateOf(download) == HVTaskStatePaused, !HVTransferManager::getTaskInfo(preview),
            kit::ui::Application::shared().applicationIconBadgeNumber() == 0,
            std::find(calls.begin(), calls.end(), "clearLocalNotifications") != calls.end(),
            HVUIApplication::shardStance()->fileListViewController.lock() != nullptr });
    };
    auto app = HVUIApplication::shardStance();
    bool everyKeyGoneAtFirstNotice = false;
    // Each wrapper records the state first and then forwards to the real handler, so every
    // snapshot shows the client just before that step runs.
    app->setActionHandler(2802, [&](const kit::Dict& params) {
        if (seen.empty())
            everyKeyGoneAtFirstNotice = signInKeysGone();
        snap("2802");
        HVUIApplicationNoti::loginedForPush(params);
    });
    app->setActionHandler(2203, [&](const kit::Dict& params) {
        snap("2203");
        HVUIApplicationMain::exitToMain(params);
    });
    app->setActionHandler(3000, [&](const kit::Dict& params) {
        snap("badge " + params.get("transferbadgevalue").textOr());
        HVUIApplicationMain::showTransferBadge(params);
    });

    // By the third snapshot the sign-in screen is shown, the download is paused and the preview is
    // gone, yet the badge is still non-zero. The badge is zero only at the second 2802. No
    // snapshot sees the local notifications cleared, and the file list is still known at every
    // step.
    ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByIdentifier("quitButton")));

    // accountEmptied, keysGone, signedOut, signInShown, downloadPaused, previewGone, iconBadgeZero,
    // pushCleared, fileListKnown
    const std::vector<Snapshot> expected {
        { "2802", true, true, true, false, false, false, false, false, true },
        { "2203", true, true, true, false, false, false, false, false, true },
        { "badge 0", true, true, true, true, true, true, false, false, true },
        { "2802", true, true, true, true, true, true, true, false, true }, // the facade's sign-out begins
    };
    EXPECT_TRUE(everyKeyGoneAtFirstNotice);
    // On a mismatch, the message lists the steps that were actually heard.
    EXPECT_EQ(seen, expected) << [&] {
        std::string steps;
        for (const auto& s : seen)
            steps += s.step + "; ";
        return steps;
    }();

    EXPECT_TRUE(signInScreenShown());
    // The file list controller is released only after the last recorded step.
    EXPECT_EQ(HVUIApplication::shardStance()->fileListViewController.lock(), nullptr);
    EXPECT_EQ(kit::ui::Application::shared().applicationIconBadgeNumber(), 0);
    auto calls = kit::services::PushService::shared().calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "unregisterDevice"), calls.end());
    settle();
    EXPECT_TRUE(accountKeysGone());
    // homeHolds searches the home's files for the given text. Neither the session id nor the plain
    // password may remain there.
    EXPECT_FALSE(homeHolds(sessionId)) << "the session id was left on disk";
    EXPECT_FALSE(homeHolds(sign_in_test::kDemoPassword));
}

// The stored sign-in stays (the name is still known on this device), but nothing of the
// password does, sealed or not: its key lies beside it.
TEST_F(SettingsSignOut, QuitBlanksTheStoredPasswordAndKeepsTheSignInRow)
{
    signIn();
    auto before = storedSignIn("demo");
    ASSERT_NE(before, nullptr);
    // The table gives the password back unsealed, equal to the one used to sign in.
    ASSERT_EQ(before->password, kit::Text(sign_in_test::kDemoPassword));

    ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByIdentifier("quitButton")));
    settle();
    ASSERT_TRUE(signInScreenShown());
    auto after = storedSignIn("demo");
    ASSERT_NE(after, nullptr) << "the stored sign-in went with the sign-out";
    // The row is kept with its user id, and only its password is blanked.
    EXPECT_EQ(after->userId, before->userId);
    EXPECT_EQ(after->password, kit::Text(""));
}

// While the program still runs after a sign-out, no file of the home (the database, its log and
// the log's index among them) holds the signed-out user's sealed password; another account's
// stored sign-in is left as it was.
TEST_F(SettingsSignOut, QuitLeavesNoCopyOfTheSealedPasswordInAnyFileAndKeepsTheOtherAccount)
{
    server.state().addAccount({ .userName = "lee", .password = "lee-pw-4711", .role = "admin" });
    signIn();
    const std::string demoSealed = sealedPasswordOf("demo");
    // The database column holds the sealed form, not the plain password.
    ASSERT_TRUE(kit::crypto::isSealed(demoSealed));
    // Another account signs in on this device (the first one never signed out), then leaves.
    signIn("lee", "lee-pw-4711");
    const std::string leeSealed = sealedPasswordOf("lee");
    ASSERT_TRUE(kit::crypto::isSealed(leeSealed));
    // The sealed form is present on disk before the quit, so its absence afterwards shows that it
    // was removed.
    ASSERT_TRUE(homeHolds(leeSealed));
    quit();

    EXPECT_FALSE(homeHolds(leeSealed)) << "the signed-out user's sealed password is still on disk";
    EXPECT_EQ(sealedPasswordOf("lee"), "");
    // Lee's sign-out leaves demo's stored password untouched.
    EXPECT_EQ(sealedPasswordOf("demo"), demoSealed);
    auto demo = storedSignIn("demo");
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->password, kit::Text(sign_in_test::kDemoPassword));

    // The first account signs in again and leaves too: neither sealed password is left.
    signIn();
    const std::string demoSealedAgain = sealedPasswordOf("demo");
    quit();
    // After both sign-outs, neither of demo's sealed forms nor lee's is found, yet the database
    // file and both rows still exist.
    for (const auto& sealed : { demoSealed, demoSealedAgain, leeSealed })
        EXPECT_FALSE(homeHolds(sealed));
    EXPECT_TRUE(std::filesystem::exists(store::context::databaseFilePath()));
    ASSERT_NE(storedSignIn("demo"), nullptr);
    ASSERT_NE(storedSignIn("lee"), nullptr);
}

TEST_F(SettingsSignOut, AnExpiredSessionAsksOnceAndIsHeardAgainInTheNextSession)
{
    signIn();
    // Expiry alerts are told apart from other alerts by their tag.
    auto post = [] { kit::NotificationCenter::defaultCenter().post(HVNewSeverApi::kNotificationSessionExpired); };
    auto expiryAlerts = [] {
        std::size_t count = 0;
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            count += alert->tag() == HVSettingsView::kSessionExpiredAlertTag;
        return count;
    };

    post();
    post();
    ASSERT_TRUE(pumpUntil([&] { return expiryAlerts() == 1; }));
    // Lets any queued second notice run before counting again.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(expiryAlerts(), 1u) << "a second notice while the alert is up";
    auto alert = kit::ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->message(), kit::Text(HVUnity::getLocalizedString("please login again")));

    // Confirming the alert signs the user out and shows the sign-in screen.
    ASSERT_TRUE(kit::testing::pressAlertButton(HVUnity::getLocalizedString("determine")));
    EXPECT_TRUE(signInScreenShown());
    EXPECT_TRUE(accountKeysGone());

    // Signed out, a late notice of the old session says nothing.
    post();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(expiryAlerts(), 0u);

    // The next session's expiry is announced again.
    HVLoginModel::shardStance()->setIsExit(false);
    post();
    EXPECT_TRUE(pumpUntil([&] { return expiryAlerts() == 1; }));
}

}
