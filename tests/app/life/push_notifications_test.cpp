/*
 * Checks how AppDelegate and HVUIApplicationNoti handle push notifications against a fake server.
 * A notification opened while signed out is stored and served once after sign-in. The push service
 * starts only once, foreground notifications reach only the push kit, and payload keys map onto a
 * listing request. The fixture points HVNetWork at the fake server, registers the file-list and
 * push handlers, starts signed out and clears the server's log, so lookups sees only requests made
 * by the test body.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "app/handlers/file_list.h"
#include "app/life/app_delegate.h"
#include "app/life/app_seams.h"
#include "app/life/push_notifications.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/operation.h"
#include "kit/services/push_service.h"
#include "kit/testing/testing.h"
#include "kit/ui/application.h"

namespace {

using kit::ui::ApplicationState;

class PushNotifications : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        // The push service and the stored notification are process-wide, so both are reset at the
        // start and end of each test.
        kit::services::PushService::shared().resetForTesting();
        RemoteNotiStore::setNotiInfo(std::nullopt);
        server.state().seedDemo();
        ASSERT_TRUE(server.start());
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(server.baseUrl());
        facade->setFileHostUrl(server.baseUrl());
        HVRegisterFileListHandlers();
        HVRegisterPushAndDialogs();
        HVLoginModel::shardStance()->setIsExit(true);
        delegate = AppDelegate::create();
        kit::ui::Application::shared().setDelegate(delegate);
        // Setup may send requests of its own; clearing the log here leaves only the test's
        // requests in it.
        server.clearReceived();
    }
    void TearDown() override
    {
        settle();
        HVLoginModel::shardStance()->setIsExit(true);
        RemoteNotiStore::setNotiInfo(std::nullopt);
        HVUIApplication::shardStance()->removeAllHandlers();
        HVFacadeServices::setRemoteNoti(nullptr);
        HVAppSeams::reset();
        kit::services::PushService::shared().resetForTesting();
        kit::ui::Application::shared().setDelegate(nullptr);
        delegate.reset();
        kit::net::closeIdleConnections();
        server.stop();
        KitTest::TearDown();
    }

    // Pumps until nothing external is in flight and nothing is queued on the main loop; returns
    // whether that state was reached.
    static bool settle()
    {
        auto& loop = kit::RunLoop::main();
        return kit::testing::pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; });
    }

    // The listings that looked an entry up by its id.
    std::vector<fake::ReceivedRequest> lookups() const
    {
        std::vector<fake::ReceivedRequest> found;
        for (auto& request : server.received()) {
            // A neid parameter marks a listing that looks up one entry by its id.
            if (request.param("neid"))
                found.push_back(request);
        }
        return found;
    }

    std::string neidOf(const char* space, const char* path)
    {
        auto node = server.state().node(space, path);
        // An empty string means the seeded state has no such node.
        return node ? std::to_string(node->neid) : std::string();
    }

    fake::FakeServer server;
    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(PushNotifications, OpenedWhileSignedOutIsListedOneSecondAfterTheNextSignIn)
{
    auto& application = kit::ui::Application::shared();
    application.receiveDeviceToken(kit::Data(std::vector<std::uint8_t> { 0x0a, 0xbc, 0xff }));
    // Token bytes become lowercase hex with two digits each, so 0x0a keeps its leading zero.
    EXPECT_EQ(RemoteNotiStore::deviceTokenString(), kit::Text("0abcff"));

    const std::string folder = neidOf("self", "/Documents");
    ASSERT_FALSE(folder.empty());
    // pt s leads to path_type self below, and fm (null) is treated as no origin.
    kit::Dict payload { { "nd", folder }, { "pt", "s" }, { "fm", "(null)" } };
    application.receiveRemoteNotification(payload, ApplicationState::Inactive);
    settle();
    EXPECT_TRUE(lookups().empty()) << "nobody is signed in: the notification waits";
    EXPECT_EQ(RemoteNotiStore::notiInfo(), payload);

    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(HVNetWork::shardstance()->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::string(), false,
        false));
    // A second setting of the flag while the serve waits adds no second listing.
    HVLoginModel::shardStance()->setIsExit(false);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !lookups().empty(); }));
    // 950 ms leaves a margin under the one-second wait before the listing.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
    settle();

    auto sent = lookups();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("neid"), folder);
    EXPECT_EQ(sent[0].param("path_type"), "self");
    EXPECT_FALSE(sent[0].param("from")) << "\"(null)\" is no value";
    EXPECT_FALSE(RemoteNotiStore::notiInfo()) << "served once, then forgotten";

    // The sign-in registered the device with the push kit and with the server.
    auto& push = kit::services::PushService::shared();
    EXPECT_TRUE(push.isStarted());
    EXPECT_EQ(push.registeredDeviceToken(), kit::Data(std::vector<std::uint8_t> { 0x0a, 0xbc, 0xff }));
    bool registeredWithServer = false;
    for (auto& request : server.received())
        registeredWithServer |= request.path.ends_with("/mobile/add") && request.param("imei") == "0abcff";
    EXPECT_TRUE(registeredWithServer);
}

TEST_F(PushNotifications, ThePushServiceStartsOnceAcrossLaunchAndSignIn)
{
    kit::ui::Application::shared().launch();
    settle();
    // The launch reads the settings' server address; this test's server is elsewhere.
    HVNetWork::shardstance()->setHostUrl(server.baseUrl());
    HVNetWork::shardstance()->setFileHostUrl(server.baseUrl());
    ASSERT_TRUE(HVNetWork::shardstance()->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::string(), false,
        false));
    settle();
    auto calls = kit::services::PushService::shared().calls();
    // The push service logs each call, so a second start would show as a count of 2.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startApp"), 1);
    EXPECT_TRUE(kit::services::PushService::shared().isStarted());
    kit::ui::Application::shared().terminate();
}

TEST_F(PushNotifications, OnlyANotificationOpenedFromOutsideListsAndOnlyWhenSignedIn)
{
    ASSERT_TRUE(HVNetWork::shardstance()->loginWithUserName(std::string("demo"), std::string("demo123"), false, std::string(), false,
        false));
    settle();
    server.clearReceived();
    auto& application = kit::ui::Application::shared();
    const std::string folder = neidOf("ent", "/Shared");
    kit::Dict payload { { "nd", folder }, { "pt", "e" } };

    application.receiveRemoteNotification(payload, ApplicationState::Active);
    settle();
    EXPECT_TRUE(lookups().empty()) << "seen in the foreground: reported to the push kit only";
    EXPECT_EQ(kit::services::PushService::shared().receivedNotifications().size(), 1u);

    // Signed in: listed at once (nothing waits), and a second one sends its own request.
    application.receiveRemoteNotification(payload, ApplicationState::Inactive);
    application.receiveRemoteNotification(payload, ApplicationState::Inactive);
    EXPECT_FALSE(RemoteNotiStore::notiInfo());
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return lookups().size() == 2; }));
    // pt e becomes path_type ent.
    EXPECT_EQ(lookups()[0].param("path_type"), "ent");
}

TEST_F(PushNotifications, PayloadKeysBecomeTheListingRequest)
{
    struct Case {
        const char* name;
        kit::Dict payload;
        kit::Dict expected;
    };
    // Every listing request starts from these four fixed keys; payload keys only add to them.
    const kit::Dict base { { "pageindex", "1" }, { "orderby", "mtime" }, { "sortby", "asc" }, { "parentpath", "for push" } };
    auto with = [&](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        kit::Dict request = base;
        for (auto& [key, value] : pairs)
            request.set(key, kit::Value(value));
        return request;
    };
    // fm, nd and pd are renamed to from, neid and prefix_neid. pt i and o become share_in and
    // share_out, and other codes pass unchanged. Only non-empty text values are taken, so a
    // number, an empty text and (null) add nothing.
    const Case cases[] = {
        { "every key", kit::Dict { { "fm", "u1" }, { "nd", "7" }, { "pd", "3" }, { "pt", "i" } },
            with({ { "from", "u1" }, { "neid", "7" }, { "prefix_neid", "3" }, { "pathtype", "share_in" } }) },
        { "shared by me", kit::Dict { { "pt", "o" } }, with({ { "pathtype", "share_out" } }) },
        { "unknown space passes unchanged", kit::Dict { { "pt", "x" } }, with({ { "pathtype", "x" } }) },
        { "a number is no id", kit::Dict { { "nd", 7 } }, base },
        { "empty and (null) texts are dropped", kit::Dict { { "nd", "" }, { "fm", "(null)" } }, base },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HVUIApplicationNoti::listingRequest(c.payload), c.expected);
    }
}

}
