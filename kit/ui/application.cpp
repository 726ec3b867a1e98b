/*
 * The process-wide application object turns calls from main() and tests into the delegate's
 * life-cycle notices, setting the state in the order those notices expect. It also records what
 * the program asks of the system. The remote registration answer arrives through the main dispatch
 * queue, background tasks are kept by number until they are ended, and exit goes through a
 * replaceable hook.
 */
#include "kit/ui/application.h"

#include <cstdlib>

#include "kit/foundation/dispatch.h"
#include "kit/ui/ui_thread.h"

namespace kit::ui {

Application& Application::shared()
{
    static auto* application = new Application();
    return *application;
}

bool Application::launch(const Dict& options)
{
    assertMainThread();
    // The delegate sees Inactive during didFinishLaunching and Active in didBecomeActive; a launch
    // with no delegate counts as handled.
    m_state = ApplicationState::Inactive;
    auto delegate = m_delegate;
    bool launched = !delegate || delegate->didFinishLaunching(*this, options);
    m_state = ApplicationState::Active;
    if (delegate)
        delegate->didBecomeActive(*this);
    return launched;
}

void Application::enterBackground()
{
    // The local copy keeps one delegate alive and notified for both notices, even if the first
    // notice sets another.
    auto delegate = m_delegate;
    if (delegate)
        delegate->willResignActive(*this);
    m_state = ApplicationState::Background;
    if (delegate)
        delegate->didEnterBackground(*this);
}

void Application::enterForeground()
{
    auto delegate = m_delegate;
    m_state = ApplicationState::Inactive;
    if (delegate)
        delegate->willEnterForeground(*this);
    m_state = ApplicationState::Active;
    if (delegate)
        delegate->didBecomeActive(*this);
}

void Application::terminate()
{
    if (auto delegate = m_delegate)
        delegate->willTerminate(*this);
}

void Application::receiveMemoryWarning()
{
    if (auto delegate = m_delegate)
        delegate->didReceiveMemoryWarning(*this);
}

bool Application::receiveURL(const std::string& url, const Text& sourceApplication, const Value& annotation)
{
    auto delegate = m_delegate;
    // A delegate that leaves openURL unanswered (nullopt) counts as not handled, as does having no
    // delegate.
    return delegate && delegate->openURL(*this, url, sourceApplication, annotation).value_or(false);
}

void Application::receiveRemoteNotification(const Dict& userInfo, ApplicationState state)
{
    m_state = state;
    if (auto delegate = m_delegate)
        delegate->didReceiveRemoteNotification(*this, userInfo);
}

void Application::receiveDeviceToken(const Data& token)
{
    if (auto delegate = m_delegate)
        delegate->didRegisterForRemoteNotifications(*this, token);
}

void Application::failRemoteNotificationRegistration(const Error& error)
{
    if (auto delegate = m_delegate)
        delegate->didFailToRegisterForRemoteNotifications(*this, error);
}

bool Application::canOpenURL(const std::string& url)
{
    m_checkedURLs.push_back(url);
    // The scheme is the text before the first colon, so "maps:x" checks "maps"; a URL with no
    // colon is never openable. Every check is logged, including those made by openURL.
    auto colon = url.find(':');
    return colon != std::string::npos && m_openableSchemes.count(url.substr(0, colon)) > 0;
}

bool Application::openURL(const std::string& url)
{
    if (!canOpenURL(url))
        return false;
    m_openedURLs.push_back(url);
    return true;
}

void Application::registerForRemoteNotifications()
{
    ++m_remoteRegistrations;
    m_registeredForRemote = true;
    if (!m_registrationAnswer)
        return;
    // The answer is copied when registering, so a later change to the test's answer does not
    // affect one already queued.
    dispatch::main().async([answer = *m_registrationAnswer] {
        auto& application = Application::shared();
        if (answer)
            application.receiveDeviceToken(answer.value());
        else
            application.failRemoteNotificationRegistration(answer.error());
    });
}

unsigned long long Application::beginBackgroundTask(std::function<void()> expirationHandler)
{
    if (m_refusesBackgroundTasks)
        return kInvalidBackgroundTask;
    // Numbers start at 1 and rise, so kInvalidBackgroundTask (0) is never handed out.
    auto identifier = m_nextBackgroundTask++;
    m_backgroundTasks[identifier] = std::move(expirationHandler);
    return identifier;
}

void Application::endBackgroundTask(unsigned long long identifier)
{
    m_backgroundTasks.erase(identifier);
}

void Application::expireBackgroundTasks()
{
    // Handlers run over a copy, so a handler that ends a task does not disturb the loop; expired
    // tasks stay listed until they are ended.
    auto tasks = m_backgroundTasks;
    for (auto& [identifier, handler] : tasks) {
        if (handler)
            handler();
    }
}

void Application::exit(int status)
{
    if (m_exitHook)
        m_exitHook(status);
    else
        std::exit(status);
}

}
