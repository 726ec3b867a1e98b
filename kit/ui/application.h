#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit::ui {

class Application;
class Window;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// The program's entry points into its life cycle. Notices answer whether they were handled.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application&, const Dict& /*options*/) { return true; }
    virtual std::optional<bool> openURL(Application&, const std::string& /*url*/, const Text& /*sourceApplication*/, const Value& /*annotation*/)
    {
        return std::nullopt;
    }
    virtual bool didBecomeActive(Application&) { return false; }
    virtual bool willResignActive(Application&) { return false; }
    virtual bool didEnterBackground(Application&) { return false; }
    virtual bool willEnterForeground(Application&) { return false; }
    virtual bool willTerminate(Application&) { return false; }
    virtual bool didReceiveMemoryWarning(Application&) { return false; }
    virtual bool didRegisterForRemoteNotifications(Application&, const Data& /*deviceToken*/) { return false; }
    virtual bool didFailToRegisterForRemoteNotifications(Application&, const Error&) { return false; }
    virtual bool didReceiveRemoteNotification(Application&, const Dict& /*userInfo*/) { return false; }
    virtual bool didRegisterUserNotificationSettings(Application&, unsigned /*types*/) { return false; }
};

// The process's application object. The program's main() and tests drive the life cycle
// (launch, background, foreground, incoming URLs and notifications); what the program asks
// of the system (open a URL, a badge, background time, notification registration) is
// recorded for tests to read.
class Application {
public:
    static constexpr unsigned long long kInvalidBackgroundTask = 0;

    static Application& shared();

    // The application keeps its delegate for the life of the process, as the platform does.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return m_delegate; }
    ApplicationState state() const { return m_state; }

    // Life cycle.
    bool launch(const Dict& options = {});
    void enterBackground();
    void enterForeground();
    void terminate();
    void receiveMemoryWarning();
    // A URL handed to the application by another one; answers the delegate's answer.
    bool receiveURL(const std::string& url, const Text& sourceApplication = {}, const Value& annotation = {});
    // A remote notification arriving while the application is in `state`.
    void receiveRemoteNotification(const Dict& userInfo, ApplicationState state);
    void receiveDeviceToken(const Data& token);
    void failRemoteNotificationRegistration(const Error& error);

    // The key window (weak: the program owns its windows).
    std::shared_ptr<Window> keyWindow() const { return m_keyWindow.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window) { m_keyWindow = window; }

    long long applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(long long number) { m_badge = number < 0 ? 0 : number; }

    // URLs: the schemes some other application handles (a test sets them; none by default).
    void setOpenableSchemes(std::set<std::string> schemes) { m_openableSchemes = std::move(schemes); }
    bool canOpenURL(const std::string& url);
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return m_openedURLs; }
    const std::vector<std::string>& checkedURLs() const { return m_checkedURLs; }

    // Background time. A refused request answers kInvalidBackgroundTask.
    unsigned long long beginBackgroundTask(std::function<void()> expirationHandler = {});
    void endBackgroundTask(unsigned long long identifier);
    std::size_t backgroundTasksInProgress() const { return m_backgroundTasks.size(); }
    void setRefusesBackgroundTasks(bool refuses) { m_refusesBackgroundTasks = refuses; }
    // The system ends background time: every expiration handler runs.
    void expireBackgroundTasks();

    void beginReceivingRemoteControlEvents() { m_receivesRemoteControl = true; }
    void endReceivingRemoteControlEvents() { m_receivesRemoteControl = false; }
    bool receivesRemoteControlEvents() const { return m_receivesRemoteControl; }

    // The system answers a registration on a later turn of the main run loop with the answer a
    // test set (a device token or an error); without one, nothing answers, as on a device
    // that cannot reach the push service.
    void registerForRemoteNotifications();
    void setRemoteNotificationRegistrationAnswerForTesting(std::optional<Result<Data>> answer)
    {
        m_registrationAnswer = std::move(answer);
    }
    void unregisterForRemoteNotifications() { m_registeredForRemote = false; }
    bool isRegisteredForRemoteNotifications() const { return m_registeredForRemote; }
    int remoteNotificationRegistrations() const { return m_remoteRegistrations; }
    void registerUserNotificationSettings(unsigned types) { m_notificationTypes = types; }
    std::optional<unsigned> registeredUserNotificationTypes() const { return m_notificationTypes; }
    void cancelAllLocalNotifications() { ++m_localNotificationCancels; }
    int localNotificationCancels() const { return m_localNotificationCancels; }

    // The system's version text ("9.3"); a test may set another.
    const std::string& systemVersion() const { return m_systemVersion; }
    void setSystemVersionForTesting(std::string version) { m_systemVersion = std::move(version); }

    // Ends the process through the hook (std::exit unless a test installs its own).
    void exit(int status);
    void setExitHook(std::function<void(int)> hook) { m_exitHook = std::move(hook); }

private:
    std::shared_ptr<ApplicationDelegate> m_delegate;
    ApplicationState m_state { ApplicationState::Inactive };
    std::weak_ptr<Window> m_keyWindow;
    long long m_badge { 0 };
    std::set<std::string> m_openableSchemes;
    std::vector<std::string> m_openedURLs;
    std::vector<std::string> m_checkedURLs;
    unsigned long long m_nextBackgroundTask { 1 };
    std::map<unsigned long long, std::function<void()>> m_backgroundTasks;
    bool m_refusesBackgroundTasks { false };
    bool m_receivesRemoteControl { false };
    bool m_registeredForRemote { false };
    int m_remoteRegistrations { 0 };
    std::optional<unsigned> m_notificationTypes;
    int m_localNotificationCancels { 0 };
    std::function<void(int)> m_exitHook;
    std::optional<Result<Data>> m_registrationAnswer;
    std::string m_systemVersion { "9.3" };
};

}
