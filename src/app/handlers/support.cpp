/*
 * Helpers shared by the action handlers. One performs a selector with several arguments packed
 * into one array. Another answers a request's callback screen later on the main thread, and a
 * third finds the navigation controller behind a value. Each does nothing, or returns nothing,
 * when its object is missing.
 */
#include "app/handlers/support.h"

#include <string>

#include "kit/foundation/dispatch.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/view_controller.h"

namespace HVHandlers {

kit::Value performWithArguments(const std::shared_ptr<kit::Object>& target, std::string_view selector,
    kit::Array arguments)
{
    if (!target)
        return {};
    return target->perform(selector, kit::Value(std::move(arguments)));
}

void answerCallbackScreen(const kit::Dict& request, kit::Dict result)
{
    std::shared_ptr<kit::Object> screen = request.get("callbackViewController").object();
    const std::string selector = request.get("callbackSelName").textOr();
    if (!screen || selector.empty())
        return;
    // Passing false does not wait for the screen. The screen, selector and result are captured by
    // value, so they live until the call runs.
    kit::dispatch::performOnMainThread(
        [screen, selector, result = std::move(result)] { screen->perform(selector, kit::Value(result)); }, false);
}

std::shared_ptr<kit::ui::NavigationController> navigationControllerOf(const kit::Value& value)
{
    // A value holding a navigation controller is returned as it is; only a plain screen is asked
    // for its container.
    if (auto navigation = value.objectAs<kit::ui::NavigationController>())
        return navigation;
    if (auto screen = value.objectAs<kit::ui::ViewController>())
        return screen->navigationController();
    return nullptr;
}

}
