/*
 * Dispatches the app's actions through one shared table object. For a numbered action, the handler
 * is looked up under the mutex and run at once on the calling thread. For a named action, the
 * arguments are packed into a request dictionary, the handler is looked up by name and run on the
 * main thread, with the caller either waiting for it or not. setActionHandler and
 * setNamedActionHandler register, replace and remove handlers, and an empty handler removes the
 * entry.
 */
#include "core/models/hv_ui_application.h"

#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"

std::shared_ptr<HVUIApplication> HVUIApplication::shardStance()
{
    // Never destroyed: handlers may still reach it while static objects are torn down.
    static auto* instance = new std::shared_ptr<HVUIApplication>(std::make_shared<HVUIApplication>(Passkey {}));
    return *instance;
}

void HVUIApplication::onAction(int action, const kit::Dict& params)
{
    ActionHandler handler;
    {
        kit::Locker lock(m_mutex);
        auto found = m_actions.find(action);
        // An unregistered action is dropped silently, with no log entry.
        if (found == m_actions.end())
            return;
        // A copy, so that a handler may change the tables while it runs.
        handler = found->second;
    }
    // The handler runs outside the lock, so it can send further actions or change the tables
    // without waiting on this mutex.
    handler(params);
}

kit::Dict HVUIApplication::requestDictionary(std::initializer_list<std::pair<std::string_view, kit::Value>> pairs)
{
    kit::Dict request;
    for (const auto& [key, value] : pairs) {
        // Stops at the first absent value and leaves out every pair after it, so the order of the
        // pairs decides what is sent. For example, a null callbackViewController in the first
        // named onAction also drops callbackSelName.
        if (value.isAbsent())
            break;
        request.set(key, value);
    }
    return request;
}

namespace {

kit::Value objectValue(const std::shared_ptr<kit::Object>& object)
{
    // A null object gives an absent value, which ends the request at that pair.
    return object ? kit::Value(object) : kit::Value();
}

kit::Value blockValue(HVActionCallback callback)
{
    if (!callback)
        return {};
    // The callback is boxed as an object so it can travel inside the request dictionary.
    return kit::Value(std::make_shared<HVActionCallbackBox>(std::move(callback)));
}

void logNamedAction(std::string_view name, const kit::Value& params, const std::shared_ptr<kit::Object>& callbackViewController,
    const kit::Text& callbackSEL)
{
    // Parameters may carry passwords; the log redacts them.
    kit::Log::debug(kit::format("onAction %@ params %@ callback %@ %@", std::string(name), params,
        callbackViewController ? callbackViewController->className() : std::string("(null)"), callbackSEL));
}

}

void HVUIApplication::onAction(std::string_view name, const kit::Value& params,
    const std::shared_ptr<kit::Object>& callbackViewController, const kit::Text& callbackSEL)
{
    logNamedAction(name, params, callbackViewController, callbackSEL);
    // Waits for the main-thread handler to finish before returning.
    performNamed(name,
        requestDictionary({ { "params", params }, { "callbackViewController", objectValue(callbackViewController) },
            { "callbackSelName", kit::Value(callbackSEL) } }),
        true);
}

void HVUIApplication::onAction(std::string_view name, const kit::Value& params, const kit::Text& goToViewControllerName,
    const kit::Text& goToViewNibName, const std::shared_ptr<kit::Object>& callbackViewController, const kit::Text& callbackSEL)
{
    logNamedAction(name, params, callbackViewController, callbackSEL);
    // Does not wait: the handler runs later on the main thread, so this call returns first.
    performNamed(name,
        requestDictionary({ { "params", params }, { "viewControllerName", kit::Value(goToViewControllerName) },
            { "viewNibName", kit::Value(goToViewNibName) }, { "callbackViewController", objectValue(callbackViewController) },
            { "callbackSelName", kit::Value(callbackSEL) } }),
        false);
}

void HVUIApplication::onAction(std::string_view name, const kit::Value& params, HVActionCallback callbackBlock)
{
    // The block is the first pair, so without a block the request also loses params. This overload
    // logs nothing.
    performNamed(name, requestDictionary({ { "callbackBlock", blockValue(std::move(callbackBlock)) }, { "params", params } }), true);
}

void HVUIApplication::onAction(std::string_view name, const kit::Value& params, const kit::Text& goToViewControllerName,
    const kit::Text& goToViewNibName, const std::shared_ptr<kit::Object>& callbackViewController, HVActionCallback callbackBlock)
{
    // An absent block leaves the request empty, because it is the first pair.
    performNamed(name,
        requestDictionary({ { "callbackBlock", blockValue(std::move(callbackBlock)) }, { "params", params },
            { "viewControllerName", kit::Value(goToViewControllerName) }, { "viewNibName", kit::Value(goToViewNibName) },
            { "callbackViewController", objectValue(callbackViewController) } }),
        false);
}

void HVUIApplication::performNamed(std::string_view name, kit::Dict request, bool waitUntilDone)
{
    // The handler is copied out on the calling thread, so one removed after this point still runs
    // for this request.
    NamedActionHandler handler = GetActionFromActionName(name);
    if (!handler) {
        kit::Log::warning(kit::format("No handler for the named action %@", std::string(name)));
        return;
    }
    // The handler and request are moved into the closure, which keeps them alive until it runs on
    // the main thread.
    kit::dispatch::performOnMainThread([handler = std::move(handler), request = std::move(request)] { handler(request); },
        waitUntilDone);
}

HVUIApplication::NamedActionHandler HVUIApplication::GetActionFromActionName(std::string_view name) const
{
    kit::Locker lock(m_mutex);
    auto found = m_namedActions.find(std::string(name));
    return found == m_namedActions.end() ? NamedActionHandler() : found->second;
}

void HVUIApplication::setActionHandler(int action, ActionHandler handler)
{
    kit::Locker lock(m_mutex);
    // An empty handler erases the entry instead of being stored, so the numbered onAction never
    // calls an empty function.
    if (handler)
        m_actions[action] = std::move(handler);
    else
        m_actions.erase(action);
}

void HVUIApplication::setNamedActionHandler(std::string name, NamedActionHandler handler)
{
    kit::Locker lock(m_mutex);
    // Follows the same rule by name. name is moved only when it is stored, so erase still sees the
    // full string.
    if (handler)
        m_namedActions[std::move(name)] = std::move(handler);
    else
        m_namedActions.erase(name);
}

void HVUIApplication::removeAllHandlers()
{
    kit::Locker lock(m_mutex);
    // After this, numbered actions are dropped silently and named ones only log the missing
    // handler.
    m_actions.clear();
    m_namedActions.clear();
}

void HVUIApplication::setTransferBadgeValue(int value)
{
    // Sends numbered action 3000 on the calling thread with the count as decimal text, so 5
    // becomes "5". Nothing happens when no handler is registered.
    onAction(3000, kit::Dict { { "transferbadgevalue", kit::format("%d", value) } });
}
