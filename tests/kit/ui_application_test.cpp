/*
 * Runs the shared Application through its life-cycle calls and system requests. LifeLog records
 * each delegate callback together with the numeric state the app reports at that moment. The test
 * can then check both the order of callbacks and the state each one sees.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/testing/testing.h"
#include "kit/ui/application.h"

namespace {

using kit::ui::Application;
using kit::ui::ApplicationState;

class UiApplication : public kit::testing::KitTest { };

class LifeLog : public kit::ui::ApplicationDelegate {
public:
    std::vector<std::string> log;
    bool didFinishLaunching(Application& app, const kit::Dict& options) override
    {
        log.push_back("launch " + options["url"].textOr() + state(app));
        return true;
    }
    std::optional<bool> openURL(Application&, const std::string& url, const kit::Text& source, const kit::Value&) override
    {
        log.push_back("open " + url + " from " + source.value_or("?"));
        // Accepts only URLs that start with tolvar:, because rfind from position 0 checks just the
        // prefix.
        return url.rfind("tolvar:", 0) == 0;
    }
    bool didBecomeActive(Application& app) override { return add("active", app); }
    bool willResignActive(Application& app) override { return add("resign", app); }
    bool didEnterBackground(Application& app) override { return add("background", app); }
    bool willEnterForeground(Application& app) override { return add("foreground", app); }
    bool didReceiveRemoteNotification(Application& app, const kit::Dict& info) override
    {
        return add("notification " + info["id"].textOr(), app);
    }

private:
    static std::string state(Application& app) { return " [" + std::to_string(static_cast<int>(app.state())) + "]"; }
    bool add(const std::string& what, Application& app)
    {
        log.push_back(what + state(app));
        return true;
    }
};

TEST_F(UiApplication, LifeCycleReachesTheDelegateWithTheStateOfEachStep)
{
    auto& app = Application::shared();
    auto delegate = std::make_shared<LifeLog>();
    app.setDelegate(delegate);
    // Launching reports the launch and then becoming active. Backgrounding resigns before entering
    // the background, and foregrounding reverses that. The notification is logged in the Inactive
    // state it was passed, shown as [1]. receiveURL returns the delegate's answer, and a missing
    // source is logged as ?.
    EXPECT_TRUE(app.launch({ { "url", "tolvar://x" } }));
    app.enterBackground();
    app.enterForeground();
    app.receiveRemoteNotification({ { "id", "9" } }, ApplicationState::Inactive);
    EXPECT_TRUE(app.receiveURL("tolvar://open", "com.example.mail"));
    EXPECT_FALSE(app.receiveURL("other://open"));
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "launch tolvar://x [1]", "active [0]", "resign [0]", "background [2]",
                                 "foreground [1]", "active [0]", "notification 9 [1]", "open tolvar://open from com.example.mail",
                                 "open other://open from ?" }));
}

TEST_F(UiApplication, RequestsToTheSystemAreRecorded)
{
    auto& app = Application::shared();
    // Only https may be opened, but every URL asked about is recorded as checked, so both appear
    // there.
    app.setOpenableSchemes({ "https" });
    EXPECT_FALSE(app.openURL("itms-services://?action=download"));
    EXPECT_TRUE(app.openURL("https://127.0.0.1/install"));
    EXPECT_EQ(app.openedURLs(), std::vector<std::string> { "https://127.0.0.1/install" });
    EXPECT_EQ(app.checkedURLs().size(), 2u);

    app.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);

    int expired = 0;
    auto first = app.beginBackgroundTask([&] { ++expired; });
    auto second = app.beginBackgroundTask();
    EXPECT_NE(first, Application::kInvalidBackgroundTask);
    EXPECT_NE(first, second);
    app.endBackgroundTask(second);
    // Expiry runs the handler of each task still in progress. The second task had already ended
    // and had no handler, so the count is 1.
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    app.endBackgroundTask(first);
    EXPECT_EQ(app.backgroundTasksInProgress(), 0u);
    // A refusing app hands out the invalid id instead of starting a task.
    app.setRefusesBackgroundTasks(true);
    EXPECT_EQ(app.beginBackgroundTask(), Application::kInvalidBackgroundTask);

    int exitStatus = -1;
    // The hook receives the exit status, and the test keeps running after exit(0).
    app.setExitHook([&](int status) { exitStatus = status; });
    app.exit(0);
    EXPECT_EQ(exitStatus, 0);
}

}
