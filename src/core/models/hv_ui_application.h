#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kit/foundation/object.h"
#include "kit/foundation/observable_property.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/foundation/value.h"

namespace kit::ui {
class NavigationController;
class View;
class ViewController;
}

// A completion callback of a named action: the handler answers with one value (usually a
// dictionary such as {"result": flag}).
using HVActionCallback = std::function<void(const kit::Value& answer)>;

// Carries an HVActionCallback inside a request dictionary ("callbackBlock").
class HVActionCallbackBox final : public kit::Object {
public:
    explicit HVActionCallbackBox(HVActionCallback callback) : m_callback(std::move(callback)) { }
    std::string className() const override { return "HVActionCallbackBox"; }
    void call(const kit::Value& answer) const
    {
        if (m_callback)
            m_callback(answer);
    }
    const HVActionCallback& callback() const { return m_callback; }

private:
    HVActionCallback m_callback;
};

// The central action controller. Screens, the transfer engine and the user model ask it to act
// with an integer code and a parameter dictionary, or with a named action. The handlers live
// in higher layers, which fill the two dispatch tables at start-up; this layer only dispatches,
// so that it never includes what sits above it. A code or name without a handler does nothing.
class HVUIApplication : public kit::Object {
    struct Passkey {};

public:
    using ActionHandler = std::function<void(const kit::Dict& params)>;
    // Receives the request dictionary: "params", "callbackViewController", "callbackSelName",
    // "callbackBlock", "viewControllerName", "viewNibName", as the form that sent it gives them.
    using NamedActionHandler = std::function<void(const kit::Dict& request)>;

    // Created once, on first use, and never released.
    static std::shared_ptr<HVUIApplication> shardStance();
    explicit HVUIApplication(Passkey) { }

    std::string className() const override { return "HVUIApplication"; }

    // Runs the handler of `action` synchronously on the calling thread.
    void onAction(int action, const kit::Dict& params = {});

    // Named actions. The handler runs on the main thread; the callback forms wait for it (from
    // the main thread it runs inside the call), the screen-opening forms do not (it runs on a
    // later turn of the main run loop).
    void onAction(std::string_view name, const kit::Value& params, const std::shared_ptr<kit::Object>& callbackViewController,
        const kit::Text& callbackSEL);
    void onAction(std::string_view name, const kit::Value& params, const kit::Text& goToViewControllerName,
        const kit::Text& goToViewNibName, const std::shared_ptr<kit::Object>& callbackViewController, const kit::Text& callbackSEL);
    void onAction(std::string_view name, const kit::Value& params, HVActionCallback callbackBlock);
    void onAction(std::string_view name, const kit::Value& params, const kit::Text& goToViewControllerName,
        const kit::Text& goToViewNibName, const std::shared_ptr<kit::Object>& callbackViewController, HVActionCallback callbackBlock);

    // The handler registered under `name` ("newFolderToNet:"); empty when none is.
    NamedActionHandler GetActionFromActionName(std::string_view name) const;

    // The dispatch tables. A later registration replaces an earlier one; an empty handler
    // removes the entry. Thread-safe.
    void setActionHandler(int action, ActionHandler handler);
    void setNamedActionHandler(std::string name, NamedActionHandler handler);
    void removeAllHandlers();

    // The request dictionary a named action hands its handler: the pairs in the form's order,
    // up to the first absent value.
    static kit::Dict requestDictionary(std::initializer_list<std::pair<std::string_view, kit::Value>> pairs);

    // Sends action 3000 with {"transferbadgevalue": the count as decimal text}.
    void setTransferBadgeValue(int value);

    // The controllers of the signed-in window, which the handlers reach the screens through.
    // Weak: the window owns them. Used on the main thread.
    std::weak_ptr<kit::ui::ViewController> mainViewController;
    std::weak_ptr<kit::ui::ViewController> fileListViewController;
    std::weak_ptr<kit::ui::ViewController> masterViewController;
    std::weak_ptr<kit::ui::ViewController> detailViewController;
    std::weak_ptr<kit::ui::View> leftView;
    std::weak_ptr<kit::ui::NavigationController> currentNavigationController;
    std::weak_ptr<kit::ui::NavigationController> fileListNavigationController;
    std::weak_ptr<kit::ui::NavigationController> masterNavigationController;

    // A copy of the task record of every transfer report; the editors observe it.
    kit::ObservableProperty<kit::Value> currentPreviewTransferTask;

private:
    void performNamed(std::string_view name, kit::Dict request, bool waitUntilDone);

    mutable kit::Mutex m_mutex;
    std::unordered_map<int, ActionHandler> m_actions KIT_GUARDED_BY(m_mutex);
    std::unordered_map<std::string, NamedActionHandler> m_namedActions KIT_GUARDED_BY(m_mutex);
};
