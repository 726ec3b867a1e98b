/*
 * Implements two helpers the file-list, preview and search handlers share. One is a multi-argument
 * selector call that packs its arguments into one array. The other finds the navigation controller
 * a value holds or sits in.
 */
#include "app/handlers_support.h"

#include <string>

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

std::shared_ptr<kit::ui::NavigationController> navigationControllerOf(const kit::Value& value)
{
    if (auto navigation = value.objectAs<kit::ui::NavigationController>())
        return navigation;
    if (auto screen = value.objectAs<kit::ui::ViewController>())
        return screen->navigationController();
    return nullptr;
}

}
