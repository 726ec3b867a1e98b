/*
 * Tests the push service together with the application's remote-notification flow. Settings are
 * read from a PushService plist among the bundle's resources, with separate error codes for a
 * missing file and malformed content. A device token reaches the program through its
 * ApplicationDelegate, which registers the token with the service. Request answers arrive later on
 * the main loop and fail when the service is not started or is set to fail. The log must never
 * contain the token or the access key. The fixture points the bundle at the project's resources
 * and resets the shared service after each test.
 */
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/bundle.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/services/push_service.h"
#include "kit/testing/testing.h"
#include "kit/ui/application.h"

namespace {

using kit::services::PushService;
using kit::services::PushServiceSettings;
using kit::ui::Application;
using kit::ui::ApplicationState;

class ServicesPush : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        // The bundle path is set after the base setup, so fromBundle reads the project's own
        // settings file.
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
    }
    void TearDown() override
    {
        // Both the bundle and the service are shared singletons, so later tests would otherwise
        // inherit this test's path and state.
        kit::Bundle::main().setResourcePath("");
        PushService::shared().resetForTesting();
        KitTest::TearDown();
    }
};

// What the program does with the platform's and the push service's notices.
class Program : public kit::ui::ApplicationDelegate {
public:
    std::vector<std::string> log;
    bool didRegisterForRemoteNotifications(Application&, const kit::Data& token) override
    {
        // The token is shown as lowercase hex, two digits per byte: bytes 0a ff 10 00 7c give
        // "0aff10007c".
        log.push_back("token " + PushService::deviceTokenString(token));
        PushService::shared().registerDevice(
            token, [this] { log.push_back("registered"); }, [this] { log.push_back("refused"); });
        return true;
    }
    bool didFailToRegisterForRemoteNotifications(Application&, const kit::Error& error) override
    {
        log.push_back("failed " + error.message);
        return true;
    }
    bool didReceiveRemoteNotification(Application& application, const kit::Dict& payload) override
    {
        PushService::shared().handleReceiveNotification(payload);
        // The state is written as an int: the tests below expect Active as 0 and Inactive as 1.
        log.push_back("notification " + payload["nd"].textOr() + " in state " + std::to_string(static_cast<int>(application.state())));
        return true;
    }
};

TEST_F(ServicesPush, CredentialsComeFromTheBundleSettings)
{
    auto settings = PushServiceSettings::fromBundle();
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_GT(settings.value().accessId, 0);
    // The real key is 12 characters, each an upper-case letter or a digit.
    ASSERT_EQ(settings.value().accessKey.size(), 12u);
    for (char c : settings.value().accessKey)
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)));

    struct Case {
        const char* name;
        const char* content; // nullptr: no such resource
        int error;
    };
    // A missing file gives kNotFound. A dict without accessKey, a zero accessId, and text that is
    // not a plist all give kMalformed.
    const Case cases[] = {
        { "missing", nullptr, PushServiceSettings::kNotFound },
        { "no key", "<plist version=\"1.0\"><dict><key>accessId</key><integer>7</integer></dict></plist>", PushServiceSettings::kMalformed },
        { "zero id", "<plist version=\"1.0\"><dict><key>accessId</key><integer>0</integer><key>accessKey</key><string>K</string></dict></plist>",
            PushServiceSettings::kMalformed },
        { "not a plist", "accessId=7", PushServiceSettings::kMalformed },
    };
    std::string resources = homePath() + "/resources";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is rebuilt for each case, so an earlier case's file cannot linger into the
        // next.
        std::filesystem::remove_all(resources);
        std::filesystem::create_directories(resources);
        if (c.content)
            std::ofstream(resources + "/PushService.plist") << c.content;
        kit::Bundle::main().setResourcePath(resources);
        auto read = PushServiceSettings::fromBundle();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, c.error);
    }
}

TEST_F(ServicesPush, ADeliveredTokenIsRegisteredAndNeverLogged)
{
    std::string logFile = homePath() + "/push.log";
    ASSERT_TRUE(kit::Log::setLogFile(logFile));
    // Debug level makes the checks at the end cover messages at every level from Debug up.
    kit::Log::setMinimumLevel(kit::LogLevel::Debug);

    auto program = std::make_shared<Program>();
    auto& application = Application::shared();
    application.setDelegate(program);
    auto& push = PushService::shared();
    auto settings = PushServiceSettings::fromBundle();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(push.startApp(settings.value().accessId, settings.value().accessKey));

    // The bytes include 0x00 and 0xff, which test zero padding and high values in the hex form.
    const kit::Data token(std::vector<std::uint8_t> { 0x0a, 0xff, 0x10, 0x00, 0x7c });
    application.setRemoteNotificationRegistrationAnswerForTesting(kit::Result<kit::Data>(token));
    application.registerForRemoteNotifications();
    // The answer is set before the request, yet the delegate hears it only on a later loop turn.
    EXPECT_TRUE(program->log.empty()); // the system answers later
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return program->log.size() == 2; }));
    EXPECT_EQ(program->log, (std::vector<std::string> { "token 0aff10007c", "registered" }));
    EXPECT_EQ(push.registeredDeviceToken(), token);

    push.setAccount("10086");
    // Unregistering clears the token but keeps the account set just before.
    push.unregisterDevice();
    EXPECT_TRUE(push.isUnregistered());
    EXPECT_TRUE(push.registeredDeviceToken().empty());
    EXPECT_EQ(push.account(), "10086");

    // A failing answer goes to didFailToRegisterForRemoteNotifications, which logs the error's
    // message.
    application.setRemoteNotificationRegistrationAnswerForTesting(kit::Result<kit::Data>(kit::makeError(3010, "no push here")));
    application.registerForRemoteNotifications();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return program->log.size() == 3; }));
    EXPECT_EQ(program->log.back(), "failed no push here");

    // Logging to the file is ended by setting an empty path before the file is read.
    ASSERT_TRUE(kit::Log::setLogFile(""));
    std::stringstream written;
    written << std::ifstream(logFile).rdbuf();
    EXPECT_NE(written.str().find("device registration accepted"), std::string::npos);
    // The device token's hex and the access key must be absent from the log even at Debug level.
    EXPECT_EQ(written.str().find("0aff10007c"), std::string::npos);
    EXPECT_EQ(written.str().find(settings.value().accessKey), std::string::npos);
}

TEST_F(ServicesPush, ADeliveredNotificationReachesTheHandlerWithItsState)
{
    auto program = std::make_shared<Program>();
    auto& application = Application::shared();
    application.setDelegate(program);
    ASSERT_TRUE(PushService::shared().startApp(2100000001, "ABCDEF123456"));

    // Delivery reaches the delegate at once, as the log check right after it shows without any
    // pumping.
    application.receiveRemoteNotification({ { "nd", "11" }, { "pt", "e" } }, ApplicationState::Active);
    application.receiveRemoteNotification({ { "nd", "12" }, { "pt", "s" } }, ApplicationState::Inactive);
    EXPECT_EQ(program->log, (std::vector<std::string> { "notification 11 in state 0", "notification 12 in state 1" }));
    // The service keeps each payload it was handed, in order.
    auto reported = PushService::shared().receivedNotifications();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1]["pt"].textOr(), "s");
}

TEST_F(ServicesPush, RequestsAnswerOnTheMainLoopAndFailWhenTheServiceCannotServe)
{
    auto& push = PushService::shared();
    std::vector<std::string> answers;
    // Each callback appends its label to answers, which is captured by reference.
    auto record = [&](std::string what) { return [&answers, what] { answers.push_back(what); }; };

    // Not started: every request fails.
    push.setAccount("u", record("account ok"), record("account failed"));
    // Both requests fail because startApp has not succeeded yet. Their answers come only on a
    // later loop turn.
    push.registerDevice(kit::Data::fromString("t"), record("device ok"), record("device failed"));
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string> { "account failed", "device failed" }));

    // A zero access id and an empty key are refused, yet calls() below still counts both attempts.
    EXPECT_FALSE(push.startApp(0, "ABCDEF123456"));
    EXPECT_FALSE(push.startApp(2100000001, ""));
    ASSERT_TRUE(push.startApp(2100000001, "ABCDEF123456"));
    EXPECT_EQ(push.accessId(), 2100000001);
    push.handleLaunching({}, record("launch ok"), record("launch failed"));
    // An empty token fails even though the service is started.
    push.registerDevice(kit::Data(), record("empty ok"), record("empty failed"));
    // From here on requests fail, so unregistering fails and isUnregistered stays false.
    push.setFailsRequestsForTesting(true);
    push.unregisterDevice(record("unregister ok"), record("unregister failed"));
    // Takes no callbacks and is counted by localNotificationClears instead.
    push.clearLocalNotifications();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answers.size() == 5; }));
    EXPECT_EQ(std::vector<std::string>(answers.begin() + 2, answers.end()),
        (std::vector<std::string> { "launch ok", "empty failed", "unregister failed" }));
    EXPECT_FALSE(push.isUnregistered());
    EXPECT_EQ(push.localNotificationClears(), 1);
    // Every request is recorded in call order, whether it was refused, failed or succeeded.
    EXPECT_EQ(push.calls(),
        (std::vector<std::string> { "setAccount", "registerDevice", "startApp", "startApp", "startApp", "handleLaunching",
            "registerDevice", "unregisterDevice", "clearLocalNotifications" }));
}

TEST_F(ServicesPush, TheReregisterRequestArrivesOnAnotherThread)
{
    auto& push = PushService::shared();
    std::atomic<bool> onMain { true };
    std::atomic<int> runs { 0 };
    // The service runs this handler off the main queue, so the program must hop to main before it
    // touches the application.
    push.setReregisterHandler([&] {
        onMain = kit::dispatch::main().isCurrent();
        ++runs;
        // The program hops to the main queue before it asks the platform.
        kit::dispatch::main().async([] { Application::shared().registerForRemoteNotifications(); });
    });
    // Compared against a starting value rather than zero, because the count belongs to the shared
    // application.
    int before = Application::shared().remoteNotificationRegistrations();
    push.requestReregistrationForTesting();
    // Waits for the hop through the main queue to reach the platform request.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return Application::shared().remoteNotificationRegistrations() == before + 1; }));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(onMain);
}

}
