/*
 * Builds the signed-in window's areas once its view loads, then moves them for full screen and for
 * rotation. viewDidLoad subscribes to kFullScreenNotification and calls layoutAreas, which makes
 * mainView below the status bar, adds the left bar, puts the master and file-list navigation
 * columns on the root view, adds the detail area, and records each piece on the shared application
 * object. fullScreen reads the notification's flag and either slides the left views off and widens
 * the detail area, or moves them all back. supportedInterfaceOrientations answers from the same
 * isFullScreen flag, and the selector table lets other code set the transfer badge and reach
 * mainView by name.
 */
#include "browser/main_window/hv_main_view_controller.h"

#include "browser/file_list/file_list.h"
#include "browser/main_window/left_action_bar.h"
#include "browser/main_window/master_column.h"

#include "core/models/hv_ui_application.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"

namespace {

// Observed in viewDidLoad; the destructor removes that observation using the same `this` key.
constexpr const char* kFullScreenNotification = "kFullScreenNotification";

// An area's controller by class name, or a plain stand-in when that screen is not registered.
std::shared_ptr<kit::ui::ViewController> areaController(std::string_view className, std::string nibName)
{
    // The fallback keeps detail->view() non-null, so layoutAreas can always set its frame and add
    // it.
    if (auto controller = kit::ui::makeController(className, std::move(nibName)))
        return controller;
    return kit::ui::ViewController::create();
}

// Changes only origin.x and keeps y and size; a null view is ignored, so callers can pass fields
// that may not be set yet.
void moveX(const std::shared_ptr<kit::ui::View>& view, double x)
{
    if (!view)
        return;
    kit::Rect frame = view->frame();
    frame.origin.x = x;
    view->setFrame(frame);
}

}

std::shared_ptr<HVMainViewController> HVMainViewController::create()
{
    return kit::ui::makeController<HVMainViewController>();
}

HVMainViewController::~HVMainViewController()
{
    // The observer block holds only a weak pointer, so a notification that arrives during teardown
    // finds nothing to lock.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

const kit::SelectorTable& HVMainViewController::selectors() const
{
    using Self = HVMainViewController;
    // Chains to the base table, so selectors not listed here fall back to HVBaseViewController's;
    // the table is built once and shared by every instance.
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "setTransferBadgeValue:", [](kit::Object& self, const kit::Value& value) {
                 // perform hands over a generic Value, and integerValue converts it before the
                 // badge logic runs.
                 static_cast<Self&>(self).setTransferBadgeValue(kit::integerValue(value));
                 return kit::Value();
             } },
            { "mainView", [](kit::Object& self, const kit::Value&) {
                 // Returns mainView upcast to kit::Object; it is null until layoutAreas has run.
                 return kit::Value(std::static_pointer_cast<kit::Object>(static_cast<Self&>(self).mainView));
             } },
        });
    return table;
}

void HVMainViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    // Weak, so the notification centre's block does not keep the controller alive; sharedAs needs
    // the controller to be owned by a shared_ptr, as create() makes it.
    std::weak_ptr<HVMainViewController> weakSelf = sharedAs<HVMainViewController>();
    kit::NotificationCenter::defaultCenter().addObserver(this, kFullScreenNotification, [weakSelf](const kit::Notification& notification) {
        if (auto self = weakSelf.lock())
            self->fullScreen(notification);
    });
    // Runs after the base viewDidLoad, so the root view exists.
    layoutAreas();
}

void HVMainViewController::layoutAreas()
{
    auto app = HVUIApplication::shardStance();
    // Sizes come from the main screen's bounds at load time, not from the root view; for example,
    // a 1024 x 768 screen gives a detail width of 1024 - 394 = 630.
    const kit::Rect screen = kit::ui::Screen::main().bounds();
    const double W = screen.width();
    const double H = screen.height();
    auto root = view();

    if (!mainView)
        mainView = kit::ui::View::create();
    // mainView starts 20 points down, under the status bar, yet keeps the full height H, so
    // mainHeight equals H.
    mainView->setFrame(kit::Rect(0, kStatusBarHeight, W, H));
    if (!mainView->superview())
        root->addSubview(mainView);
    const double mainHeight = mainView->frame().height();

    leftView = kit::ui::LayoutFactory::loadLastView(HVLeftActionBarView::kNibName);
    // With no bar layout registered, a blank view keeps the 70-point slot.
    if (!leftView)
        leftView = kit::ui::View::create();
    leftView->setFrame(kit::Rect(0, 0, kLeftBarWidth, mainHeight));
    mainView->addSubview(leftView);
    app->leftView = leftView;

    std::shared_ptr<kit::ui::ViewController> master = HVMasterViewController::masterViewControllerInstance();
    auto masterNavigation = kit::ui::NavigationController::create(master);
    // Both navigation columns sit on the root view, not on mainView, at x 70 with width 324; the
    // file-list column is added after the master one, so it lies in front, and the left bar hides
    // it to reveal the master column.
    masterNavigation->view()->setFrame(kit::Rect(kLeftBarWidth, 0, kColumnWidth, H));
    addChildViewController(masterNavigation);
    root->addSubview(masterNavigation->view());
    masterView = master->view();
    app->masterViewController = master;
    app->masterNavigationController = masterNavigation;

    auto fileList = HVFileListViewController::fileListViewControllerWithType(0);
    fileList->view()->setFrame(kit::Rect(kLeftBarWidth, 0, kColumnWidth, H));
    auto fileListNavigation = kit::ui::NavigationController::create(fileList);
    navigationView = fileListNavigation->view();
    navigationView->setFrame(kit::Rect(kLeftBarWidth, 0, kColumnWidth, H));
    addChildViewController(fileListNavigation);
    root->addSubview(navigationView);
    app->fileListViewController = fileList;
    app->fileListNavigationController = fileListNavigation;

    // Re-sized after being placed in its navigation controller, to mainHeight rather than H.
    masterView->setFrame(kit::Rect(kLeftBarWidth, 0, kColumnWidth, mainHeight));

    auto detail = areaController("HVDetailViewController", "HVDetailView");
    app->detailViewController = detail;
    detailView = detail->view();
    // The detail area starts at x 394 (70 + 324) and fills the rest of the width.
    detailView->setFrame(kit::Rect(kDetailX, 0, W - kDetailX, mainHeight));
    addChildViewController(detail);
    mainView->addSubview(detailView);

    // One-point dividers at the right edges of the left bar (x 70) and the master column (x 394);
    // they are added to mainView after the detail view, so they draw above it.
    line1 = kit::ui::makeView<kit::ui::ImageView>(kit::Rect(leftView->frame().maxX(), 0, 1, H));
    line2 = kit::ui::makeView<kit::ui::ImageView>(kit::Rect(masterView->frame().maxX(), 0, 1, H));
    for (const auto& line : { line1, line2 }) {
        line->setImage(kit::ui::Image::named("vertical_line"));
        mainView->addSubview(line);
    }
}

unsigned HVMainViewController::supportedInterfaceOrientations() const
{
    // Portrait only while the preview fills the screen.
    using namespace kit::ui::InterfaceOrientationMask;
    return isFullScreen ? (Portrait | Landscape) : Landscape;
}

void HVMainViewController::fullScreen(const kit::Notification& notification)
{
    // The flag is stored first, so supportedInterfaceOrientations answers the new state at once.
    isFullScreen = kit::boolValue(notification.userInfo["isfullscreen"]);
    // The animation block captures a strong copy, keeping the controller alive until the block
    // runs.
    auto self = sharedAs<HVMainViewController>();
    if (isFullScreen) {
        kit::ui::Animation::animate(kFullScreenDuration, [self] {
            // Each view moves left by its own width, so the 70-point bar goes to x -70 and the
            // 324-point columns to x -324, ending just off screen.
            for (const auto& view : { self->leftView, self->navigationView, self->masterView })
                moveX(view, view ? -view->frame().width() : 0);
            if (self->detailView) {
                kit::Rect frame = self->detailView->frame();
                frame.origin.x = 0;
                frame.size.width = kit::ui::Screen::main().bounds().width();
                self->detailView->setFrame(frame);
            }
        });
        // The dividers jump to x 0 at once, outside the animation.
        moveX(line1, 0);
        moveX(line2, 0);
        return;
    }
    // The completion holds only a weak pointer, so it does nothing if the controller is gone by
    // then.
    std::weak_ptr<HVMainViewController> weakSelf = self;
    kit::ui::Animation::animate(
        kFullScreenDuration, 0, 0,
        [self] {
            moveX(self->leftView, 0);
            // navigationView lives on the root view, so it returns to x 70; leftView and
            // masterView return to 0 within their own parents.
            moveX(self->navigationView, kLeftBarWidth);
            moveX(self->masterView, 0);
            if (self->detailView) {
                kit::Rect frame = self->detailView->frame();
                frame.origin.x = kDetailX;
                frame.size.width = kit::ui::Screen::main().bounds().width() - kDetailX;
                self->detailView->setFrame(frame);
            }
        },
        [weakSelf](bool) {
            auto controller = weakSelf.lock();
            if (!controller)
                return;
            // The dividers go back only after the slide has finished, to x 70 and x 394.
            moveX(controller->line1, kLeftBarWidth);
            moveX(controller->line2, kDetailX);
            using kit::ui::DeviceOrientation;
            // Checked when leaving full screen, because Portrait is allowed only while full screen
            // is on; a device held portrait or flat would otherwise stay turned.
            const DeviceOrientation device = kit::ui::Screen::main().deviceOrientation();
            if (device == DeviceOrientation::Portrait || device == DeviceOrientation::PortraitUpsideDown
                || device == DeviceOrientation::FaceUp || device == DeviceOrientation::FaceDown) {
                // Showing and closing a blank screen makes the platform ask for the orientations
                // again, which turns the window back to landscape.
                auto blank = kit::ui::ViewController::create();
                blank->view()->setBackgroundColor(kit::ui::Color::white());
                controller->presentViewController(blank, false);
                controller->dismissViewController(false);
            }
        });
}

void HVMainViewController::willAnimateRotationToInterfaceOrientation(kit::ui::InterfaceOrientation orientation, double duration)
{
    HVBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (leftView && mainView)
        leftView->setFrame(kit::Rect(0, 0, kLeftBarWidth, mainView->frame().height()));
    auto& center = kit::NotificationCenter::defaultCenter();
    // kScreenRotation is posted for every rotation; a specific name follows only for Portrait or a
    // landscape side, so PortraitUpsideDown gets just the general one.
    center.post("kScreenRotation");
    using kit::ui::InterfaceOrientation;
    if (orientation == InterfaceOrientation::Portrait)
        center.post("kScreenRotationPortrait");
    else if (orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight)
        center.post("kScreenRotationLandscape");
}

void HVMainViewController::viewWillLayoutSubviews()
{
    HVBaseViewController::viewWillLayoutSubviews();
    auto left = leftView;
    auto container = mainView;
    if (!left || !container)
        return;
    // The bar is refit to its container's height on every layout pass, animated over 0.5 seconds;
    // the block captures the views themselves, not the controller.
    kit::ui::Animation::animate(kFullScreenDuration,
        [left, container] { left->setFrame(kit::Rect(0, 0, kLeftBarWidth, container->frame().height())); });
}

void HVMainViewController::setTransferBadgeValue(long long value)
{
    // The badge is fetched by selector rather than by type, and a null result ends the call.
    auto badge = leftView ? leftView->perform("transferBadge").objectAs<kit::ui::Button>() : nullptr;
    if (!badge)
        return;
    badge->setHidden(value == 0);
    // For example, 7 shows "7" and 150 shows "99+"; 0 hides the badge but still sets its title to
    // "0".
    badge->setTitle(value >= 100 ? std::string("99+") : kit::format("%d", value));
}
