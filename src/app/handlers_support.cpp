#include "app/handlers_support.h"

#include <string>

#include "core/models/hv_ui_application.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/view.h"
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

std::shared_ptr<kit::ui::ViewController> makeScreen(std::string_view className, std::string_view nibName)
{
    auto screen = kit::ui::makeController(className, std::string(nibName));
    if (!screen)
        kit::Log::warning(kit::format("No screen registered under %@", std::string(className)));
    return screen;
}

void presentInCentredPopover(const std::shared_ptr<kit::ui::ViewController>& screen)
{
    auto main = HVUIApplication::shardStance()->mainViewController.lock();
    if (!screen || !main) {
        kit::Log::warning("No main window to show a pop-over in");
        return;
    }
    // The main window answers its main view; a window without one is centred on its own view.
    auto anchor = main->perform("mainView").objectAs<kit::ui::View>();
    if (!anchor)
        anchor = main->view();

    HVPopoverController::popoverController()->dismissPopoverAnimated(false);
    HVPopoverController::Clear();
    auto popover = HVPopoverController::popoverController();
    popover->setPopoverContentSize(screen->view()->frame().size, false);
    auto bounds = anchor->frame();
    popover->popViewController(screen, kit::Rect { bounds.size.width / 2, bounds.size.height / 2, 0, 0 }, anchor, 0, true);
}

}
