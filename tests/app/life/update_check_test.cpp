/*
 * Tests the update check against a fake server that serves the version file. The fixture resets
 * the shared update object, fixes its local version at 3.4.9, installs an app delegate with a
 * window, allows only the itms-services scheme to be opened and records the exit status through an
 * exit hook instead of ending the process. Each fixture test sets the served version info, runs
 * the check and pumps the main loop, then reads the alert from the visible alerts and the link
 * from installURL. The UpdateVersions tests call the static comparison and link builder directly,
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/life/app_delegate.h"
#include "app/life/update_check.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/window.h"

namespace {

// The path the check requests relative to the host; the first test asserts its single request went
// exactly here.
constexpr const char* kVersionFile = "/client/apple/ios/public/tolvarnet_ipad_version.plist";

class UpdateCheck : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        ASSERT_TRUE(server.start());
        update = HVUpdate::sharedInstance();
        // The update object is shared across tests, so it is reset before the local version is
        // set; a link or client name from an earlier test would otherwise remain.
        update->resetForTesting();
        update->setLocalVersionForTesting(std::string("3.4.9"));
        auto& application = kit::ui::Application::shared();
        delegate = AppDelegate::create();
        delegate->window = kit::ui::Window::create();
        application.setDelegate(delegate);
        application.setOpenableSchemes({ "itms-services" });
        // Recording the status here lets a test wait on exitStatus after an update link is opened;
        // TearDown clears the hook again.
        application.setExitHook([this](int status) { exitStatus = status; });
    }
    void TearDown() override
    {
        // A predicate that is never true makes this a fixed 0.3 second pump, so callbacks still
        // queued by the test run before alerts are dismissed and objects reset.
        kit::testing::pumpUntil([] { return false; }, 0.3);
        // Leftover alerts are dismissed so a later test reading visibleAlerts().back() sees only
        // its own.
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        auto& application = kit::ui::Application::shared();
        application.setExitHook({});
        application.setOpenableSchemes({});
        application.setDelegate(nullptr);
        delegate.reset();
        update->resetForTesting();
        // Idle connections to the fake server are closed before it stops, so none carry over into
        // the next test.
        kit::net::closeIdleConnections();
        server.stop();
        KitTest::TearDown();
    }

    // Serves the version file and runs the check to its end: the alert it shows, or nullptr.
    std::shared_ptr<kit::ui::AlertView> check(std::vector<std::pair<std::string, std::string>> versionFile)
    {
        // Received requests are cleared after the version info is set, so they hold only this
        // check's request.
        server.state().updateService([&](fake::Service& service) { service.versionInfo = versionFile; });
        server.clearReceived();
        update->initWithHost(server.baseUrl() + "/", kVersionFile);
        bool done = false;
        // The completion receives nullopt when no info comes back, and then handleVersionInfo is
        // skipped; handleVersionInfo is the step that raises the alert and sets the install link.
        update->checkNewVersionWithCompletion([&](std::optional<kit::Dict> info) {
            done = true;
            if (info)
                update->handleVersionInfo(*info);
        });
        // EXPECT rather than ASSERT because the helper returns a value; on timeout the alerts seen
        // so far are still returned.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return done; }));
        auto alerts = kit::ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }

    fake::FakeServer server;
    std::shared_ptr<HVUpdate> update;
    std::shared_ptr<AppDelegate> delegate;
    std::optional<int> exitStatus;
};

TEST_F(UpdateCheck, AHigherServerVersionIsOfferedAndItsLinkOpenedBeforeTheProcessEnds)
{
    server.state().updateService([](fake::Service& service) {
        // Compared part by part with 3.4.9, the third digit run 10 is above 9, so this version is
        // offered.
        service.versionInfo = { { "bundleVersion", "3.4.10.2" }, { "clientName", "abc" } };
    });
    update->initWithHost(server.baseUrl() + "/", kVersionFile);
    update->checkNewVersion();
    ASSERT_TRUE(kit::testing::pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); })) << "3.4.10 is above 3.4.9";
    auto alert = kit::ui::AlertView::visibleAlerts().back();
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].path, kVersionFile);
    EXPECT_EQ(alert->title(), kit::Text("Message"));
    EXPECT_EQ(alert->message(), kit::Text("Current version has expired, please update to version 3.4.10.2"));
    EXPECT_EQ(alert->buttonTitleAtIndex(0), kit::Text("determine"));
    const std::string link = "itms-services://?action=download-manifest&url=https://download.tolvarnet.com/client/3.4.10.0/abc/ipad.plist";
    EXPECT_EQ(update->installURL(), kit::Text(link));

    ASSERT_TRUE(alert->tapButton(0));
    auto window = delegate->window;
    // Tapping the button dims the delegate's window to half alpha; the process then exits with
    // status 0 through the hook.
    EXPECT_DOUBLE_EQ(window->alpha(), 0.5);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return exitStatus.has_value(); }));
    EXPECT_EQ(*exitStatus, 0);
    EXPECT_EQ(kit::ui::Application::shared().openedURLs().back(), link);
    // Once the link has been opened the install URL is cleared.
    EXPECT_FALSE(update->installURL());
}

TEST_F(UpdateCheck, ACraftedOfferGetsNoInstallLinkAndDismissingItOpensNothing)
{
    struct Case {
        const char* name;
        const char* version;
        const char* clientName;
    };
    // Each case fails the link check in one part (a client name with path segments or a query, a
    // version with non-digit text or only three parts) while still being higher than 3.4.9, so the
    // alert shows without a link.
    const Case cases[] = {
        { "client name reaching another path", "3.5.0.1", "abc/../../evil" },
        { "client name with a query", "3.5.0.1", "x?url=http://evil.example" },
        { "version with other characters", "3.5.0.1/../x", "public" },
        { "version of three parts", "3.5.0", "public" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = check({ { "bundleVersion", c.version }, { "clientName", c.clientName } });
        ASSERT_NE(alert, nullptr) << "the version is still announced";
        EXPECT_FALSE(update->installURL());
        // The count before the tap is compared with the count after a 0.3 second pump, which gives
        // any deferred open or exit time to happen.
        auto opened = kit::ui::Application::shared().openedURLs().size();
        ASSERT_TRUE(alert->tapButton(0));
        kit::testing::pumpUntil([] { return false; }, 0.3);
        EXPECT_EQ(kit::ui::Application::shared().openedURLs().size(), opened);
        EXPECT_FALSE(exitStatus.has_value());
    }
}

TEST_F(UpdateCheck, NoAlertForAnEqualOrLowerVersionOrAnUnreadableFile)
{
    update->setLocalVersionForTesting(std::string("3.10"));
    EXPECT_EQ(check({ { "bundleVersion", "3.9.0.0" } }), nullptr);
    // A file with no bundleVersion shows nothing, but handleVersionInfo still stores its
    // clientName.
    EXPECT_EQ(check({ { "clientName", "abc" } }), nullptr) << "no version named";
    EXPECT_EQ(update->customizedName(), "abc") << "the client name is kept all the same";
    // Port 1 on the loopback address has no listener, so the request fails and the completion must
    // receive nullopt.
    update->initWithHost(std::string("http://127.0.0.1:1"), kVersionFile);
    bool answered = false;
    update->checkNewVersionWithCompletion([&](std::optional<kit::Dict> info) {
        answered = true;
        EXPECT_FALSE(info);
    });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answered; }));
}

// The check is work whose answer comes back to the main loop: it counts as in flight there from
// its start until its answer is queued, so a manual clock waits for it and a test that waits for
// the loop to settle waits for it too.
TEST_F(UpdateCheck, TheCheckCountsAsWorkInFlightUntilItsAnswerIsOnTheMainQueue)
{
    // A version equal to the local one, so the check ends without an alert and only the timing of
    // its answer matters.
    server.state().updateService([](fake::Service& service) { service.versionInfo = { { "bundleVersion", "3.4.9.0" } }; });
    update->initWithHost(server.baseUrl() + "/", kVersionFile);
    auto& loop = kit::RunLoop::main();
    bool answered = false;
    bool unseen = false;
    update->checkNewVersionWithCompletion([&](std::optional<kit::Dict>) { answered = true; });
    // Checked on each pump: no answer yet while the loop reports no external work in flight and no
    // pending work would let a settle-based wait return before the check is done.
    ASSERT_TRUE(kit::testing::pumpUntil([&] {
        if (!answered && loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0)
            unseen = true;
        return answered;
    }));
    EXPECT_FALSE(unseen) << "the loop looked settled while the check was still under way";
}

TEST(UpdateVersions, DigitRunsCompareByValue)
{
    struct Case {
        const char* local;
        const char* server;
        bool below;
    };
    const Case cases[] = {
        { "3.4.9", "3.4.10", true },
        { "3.4.10", "3.4.9", false },
        { "3.4.1", "3.4.1", false },
        { "3.4.1", "3.4.1.1", true },
        { "3.10", "3.9", false },
        { "3.4.01", "3.4.1", false },
        { "3.4.1.7", "3.4.2", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " vs " + c.server);
        EXPECT_EQ(HVUpdate::isVersionBelow(c.local, c.server), c.below);
    }
}

TEST(UpdateVersions, InstallLinkOnlyFromCheckedParts)
{
    struct Case {
        const char* site;
        const char* version;
        const char* clientName;
        kit::Text link;
    };
    // The site must be https, and a trailing slash is dropped, as the second link shows. The first
    // three parts of the version are kept and the next becomes 0, so 3.4.1.7.9 gives 3.4.1.0. A
    // site with extra path or a query, a non-digit or empty part, or an empty client name gives no
    // link.
    const Case cases[] = {
        { "https://dl.example.com", "3.4.1.7", "abc",
            std::string("itms-services://?action=download-manifest&url=https://dl.example.com/client/3.4.1.0/abc/ipad.plist") },
        { "https://dl.example.com/", "3.4.1.7.9", "public",
            std::string("itms-services://?action=download-manifest&url=https://dl.example.com/client/3.4.1.0/public/ipad.plist") },
        { "http://dl.example.com", "3.4.1.7", "abc", std::nullopt },
        { "https://dl.example.com/evil?x=", "3.4.1.7", "abc", std::nullopt },
        { "https://dl.example.com", "3.4.a.7", "abc", std::nullopt },
        { "https://dl.example.com", "3..1.7", "abc", std::nullopt },
        { "https://dl.example.com", "3.4.1.7", "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " " + c.version + " " + c.clientName);
        EXPECT_EQ(HVUpdate::installLink(c.site, c.version, c.clientName), c.link);
    }
}

}
