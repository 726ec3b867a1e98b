/*
 * Makes screens by registered class name and shows them in one of five ways. makeScreen(request)
 * hands screens derived from HVBaseViewController their parameters, parent and a single answer
 * route. present picks the anchor each presentation needs and reports false when it is missing.
 * openScreen chains the two. Both popover styles reuse the one shared HVPopoverController, which
 * is dismissed and cleared first so nothing shown earlier stays.
 */
#include "app/handlers/hv_screen_opening.h"

#include <string>

#include "core/models/hv_ui_application.h"
#include "core/widgets/hv_base_view_controller.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"
#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"

namespace HVScreenOpening {

namespace {

constexpr unsigned kNoArrow = 0;
constexpr unsigned kArrowLeft = 4;
constexpr double kSearchPageWidth = 324;

// Order matters: the popover is dismissed without animation, then Clear runs, and only then is
// popoverController() asked for the one to use.
std::shared_ptr<HVPopoverController> freshPopover()
{
    HVPopoverController::popoverController()->dismissPopoverAnimated(false);
    HVPopoverController::Clear();
    return HVPopoverController::popoverController();
}

bool showInPopover(const std::shared_ptr<kit::ui::ViewController>& screen, kit::Rect rect,
    const std::shared_ptr<kit::ui::View>& view, unsigned arrows)
{
    // With no anchor view it fails before touching the shared popover, so an open popover stays
    // up.
    if (!view)
        return false;
    auto popover = freshPopover();
    // The popover takes its size from the screen's view frame, so that view is loaded before
    // presenting.
    popover->setPopoverContentSize(screen->view()->frame().size, false);
    popover->popViewController(screen, rect, view, arrows, true);
    return true;
}

// Prefers whatever the main controller answers to "mainView", falling back to its root view; null
// once the main controller is gone.
std::shared_ptr<kit::ui::View> mainView()
{
    auto main = HVUIApplication::shardStance()->mainViewController.lock();
    if (!main)
        return nullptr;
    if (auto view = main->perform("mainView").objectAs<kit::ui::View>())
        return view;
    return main->view();
}

std::shared_ptr<kit::ui::NavigationController> hiddenBarNavigation(const std::shared_ptr<kit::ui::ViewController>& screen)
{
    auto navigation = kit::ui::NavigationController::create(screen);
    navigation->setNavigationBarHidden(true);
    return navigation;
}

}

std::shared_ptr<kit::ui::ViewController> makeScreen(std::string_view className, std::string_view nibName)
{
    auto screen = kit::ui::makeController(className, std::string(nibName));
    if (!screen)
        kit::Log::warning(kit::format("No screen class %@ to open", std::string(className)));
    return screen;
}

std::shared_ptr<kit::ui::ViewController> makeScreen(const kit::Dict& request)
{
    // A request without a class name yields nullptr with no log line; only a name that is not
    // registered is logged.
    const std::string* name = request["viewControllerName"].text();
    if (!name)
        return nullptr;
    auto screen = makeScreen(*name, request["viewNibName"].textOr());
    if (!screen)
        return nullptr;
    auto base = std::dynamic_pointer_cast<HVBaseViewController>(screen);
    // Screens not derived from HVBaseViewController are returned as made, with no parameters,
    // parent or answer route.
    if (!base)
        return screen;
    base->OnNavigateFrom(request["params"].dictOrEmpty());
    base->SetParentViewController(request["callbackViewController"].object());
    // A callback block wins, and the selector route is cleared so that only one route answers;
    // otherwise "callbackSelName" is used and may be absent.
    if (auto box = request["callbackBlock"].objectAs<HVActionCallbackBox>()) {
        base->setParentBlock([box](const kit::Dict& result) { box->call(kit::Value(result)); });
        base->setParentSEL(std::nullopt);
    } else {
        base->setParentSEL(request["callbackSelName"].optionalText());
    }
    return screen;
}

bool present(const std::shared_ptr<kit::ui::ViewController>& screen, Presentation presentation, const kit::Dict& request)
{
    if (!screen)
        return false;
    auto callback = request["callbackViewController"].objectAs<kit::ui::ViewController>();
    switch (presentation) {
    case Presentation::CentredPopover: {
        auto view = mainView();
        if (!view)
            return false;
        // A zero-size rect at the view's centre: a 1024 by 768 view gives (512, 384, 0, 0).
        kit::Rect centre(view->frame().width() / 2, view->frame().height() / 2, 0, 0);
        return showInPopover(screen, centre, view, kNoArrow);
    }
    case Presentation::AnchoredPopover: {
        const auto& params = request["params"];
        // A missing "rect" becomes an empty Rect; a missing "view" makes showInPopover return
        // false.
        return showInPopover(screen, params["rect"].rect().value_or(kit::Rect()), params["view"].objectAs<kit::ui::View>(),
            kArrowLeft);
    }
    case Presentation::ModalCurrentContext:
        if (!callback)
            return false;
        screen->setModalPresentationStyle(kit::ui::ModalPresentationStyle::CurrentContext);
        callback->presentViewController(screen, true);
        return true;
    case Presentation::FormSheetInNavigation: {
        auto fileList = HVUIApplication::shardStance()->fileListViewController.lock();
        // Runs before the file-list check, so an open popover is dismissed even when the form
        // sheet then fails.
        freshPopover();
        if (!fileList)
            return false;
        auto navigation = hiddenBarNavigation(screen);
        navigation->setModalPresentationStyle(kit::ui::ModalPresentationStyle::FormSheet);
        fileList->presentViewController(navigation, true);
        return true;
    }
    case Presentation::PageOverCurrentContext: {
        if (!callback)
            return false;
        // The same frame is set on the screen's view and on the navigation view: 324 wide, the
        // main screen's full height, at the origin.
        kit::Rect frame(0, 0, kSearchPageWidth, kit::ui::Screen::main().bounds().height());
        screen->view()->setFrame(frame);
        auto navigation = hiddenBarNavigation(screen);
        navigation->setModalPresentationStyle(kit::ui::ModalPresentationStyle::OverCurrentContext);
        navigation->view()->setFrame(frame);
        callback->presentViewController(navigation, false);
        return true;
    }
    }
    return false;
}

std::shared_ptr<kit::ui::ViewController> openScreen(const kit::Dict& request, Presentation presentation)
{
    auto screen = makeScreen(request);
    // When presenting fails the made screen is dropped, although makeScreen has already handed it
    // its parameters and parent.
    return present(screen, presentation, request) ? screen : nullptr;
}

}
