/*
 * Exercises the view-controller layer: lazy view loading, window root swaps, navigation push and
 * pop, modal presentation, teardown on release, building controllers from registered layouts, and
 * passing rotation on to controllers. Most controllers are LoggingController instances that append
 * "<name>.<event>" to one shared log. The fixture's take() drains that log, so each expectation
 * sees only the events since the previous drain, and a bare take() call throws away setup noise.
 * Screen::main() and the registered layouts and controller classes are process-wide, so a test can
 * inherit state such as the screen's orientation from an earlier one.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/testing/testing.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/popover.h"
#include "kit/ui/screen.h"
#include "kit/ui/window.h"

namespace {

using kit::testing::pumpUntil;
using kit::ui::NavigationController;
using kit::ui::ViewController;

using Log = std::shared_ptr<std::vector<std::string>>;

// Logs its life cycle as "<name>.<event>".
class LoggingController : public ViewController {
public:
    std::string name;
    Log log;

    // Name and log are filled in before anything asks for the view, which matters because
    // viewDidLoad writes to log and the view is only loaded on first use.
    static std::shared_ptr<LoggingController> make(std::string name, Log log)
    {
        auto controller = kit::ui::makeController<LoggingController>();
        controller->name = std::move(name);
        controller->log = std::move(log);
        return controller;
    }
    void viewDidLoad() override { log->push_back(name + ".load"); }
    void viewWillAppear(bool) override { log->push_back(name + ".willAppear"); }
    void viewDidAppear(bool) override { log->push_back(name + ".didAppear"); }
    void viewWillDisappear(bool) override { log->push_back(name + ".willDisappear"); }
    void viewDidDisappear(bool) override { log->push_back(name + ".didDisappear"); }
    // Only the fact that a rotation was announced is logged, not its orientation or duration, so
    // the rotation tests check which controllers were told.
    void willAnimateRotationToInterfaceOrientation(kit::ui::InterfaceOrientation, double) override
    {
        log->push_back(name + ".rotate");
    }
    // The rotation test narrows this mask on the top controller so that the screen refuses some
    // device orientations.
    unsigned supportedInterfaceOrientations() const override { return supported; }
    unsigned supported = kit::ui::InterfaceOrientationMask::All;
};

class UiController : public kit::testing::KitTest {
protected:
    Log log = std::make_shared<std::vector<std::string>>();
    // Each test gets a fresh log and window, but the window is not made key until a test calls
    // makeKeyAndVisible.
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create();

    // Copies the log before clearing it and returns the copy, which holds the events since the
    // previous call.
    std::vector<std::string> take()
    {
        auto out = *log;
        log->clear();
        return out;
    }
};

TEST_F(UiController, ViewLoadsOnceOnFirstUse)
{
    auto controller = LoggingController::make("a", log);
    EXPECT_FALSE(controller->isViewLoaded());
    // A second view() call must return the same object and the log must hold a single load, so the
    // view is built once and then cached.
    auto view = controller->view();
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(take(), std::vector<std::string> { "a.load" });
    EXPECT_EQ(view->frame(), kit::ui::Screen::main().bounds());
    EXPECT_EQ(view->owningController(), controller);
}

TEST_F(UiController, WindowRootAppearsWithTheWindowAndSwapsInOrder)
{
    auto first = LoggingController::make("first", log);
    auto second = LoggingController::make("second", log);
    window->setRootViewController(first);
    EXPECT_EQ(take(), std::vector<std::string> { "first.load" }); // a hidden window shows nothing
    // The appearance events held back while the window was hidden are delivered now.
    window->makeKeyAndVisible();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(take(), (std::vector<std::string> { "first.willAppear", "first.didAppear" }));

    // The incoming root loads first. Then the two will-events interleave, outgoing before
    // incoming, and the two did-events follow in the same order.
    window->setRootViewController(second);
    EXPECT_EQ(take(), (std::vector<std::string> { "second.load", "first.willDisappear", "second.willAppear",
                          "first.didDisappear", "second.didAppear" }));
    // viewIfLoaded is used so that checking the old root does not load its view.
    EXPECT_EQ(first->viewIfLoaded()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), window);
    EXPECT_EQ(second->view()->frame(), window->bounds());
}

TEST_F(UiController, RootSetWhileTheNewRootsViewLoadsWins)
{
    // A screen that replaces itself as root from its own viewDidLoad.
    struct SwappingController : LoggingController {
        // A weak reference, so the controller does not keep the window alive.
        std::weak_ptr<kit::ui::Window> window;
        std::shared_ptr<ViewController> next;
        void viewDidLoad() override
        {
            LoggingController::viewDidLoad();
            // A reentrant root change made while the window is still installing this controller.
            window.lock()->setRootViewController(next);
        }
    };
    window->makeKeyAndVisible();
    auto swapping = kit::ui::makeController<SwappingController>();
    swapping->name = "swapping";
    swapping->log = log;
    swapping->window = window;
    swapping->next = LoggingController::make("next", log);
    window->setRootViewController(swapping);

    // The nested assignment wins. Only next's view is in the window, the swapping view is never
    // attached, and swapping gets no appearance events, only its load.
    EXPECT_EQ(window->rootViewController(), swapping->next);
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews().front(), swapping->next->view());
    EXPECT_EQ(swapping->view()->superview(), nullptr);
    EXPECT_EQ(take(), (std::vector<std::string> { "swapping.load", "next.load", "next.willAppear", "next.didAppear" }));
}

TEST_F(UiController, PushAndPopTellLeavingAndArrivingControllersInOrder)
{
    struct Delegate : kit::ui::NavigationControllerDelegate {
        Log log;
        bool willShowViewController(NavigationController&, ViewController& c, bool) override
        {
            // The static_cast is valid only because every controller pushed in this test is a
            // LoggingController.
            log->push_back("willShow " + static_cast<LoggingController&>(c).name);
            return true;
        }
        bool didShowViewController(NavigationController&, ViewController& c, bool) override
        {
            log->push_back("didShow " + static_cast<LoggingController&>(c).name);
            return true;
        }
    };
    auto root = LoggingController::make("root", log);
    auto detail = LoggingController::make("detail", log);
    auto more = LoggingController::make("more", log);
    auto navigation = NavigationController::create(root);
    auto delegate = std::make_shared<Delegate>();
    delegate->log = log;
    navigation->setDelegate(delegate);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    EXPECT_EQ(take(), (std::vector<std::string> { "root.load", "root.willAppear", "root.didAppear" }));

    navigation->pushViewController(detail, true);
    // The pushed controller loads before the delegate's willShow. The appearance pairs interleave
    // as in a root swap, and didShow comes last.
    EXPECT_EQ(take(), (std::vector<std::string> { "detail.load", "willShow detail", "root.willDisappear", "detail.willAppear",
                          "root.didDisappear", "detail.didAppear", "didShow detail" }));
    EXPECT_EQ(detail->navigationController(), navigation);
    EXPECT_EQ(navigation->topViewController(), detail);
    // Pushing the controller that is already on top is ignored: the stack stays at two and nothing
    // is logged.
    navigation->pushViewController(detail, true); // already there
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_TRUE(take().empty());

    navigation->pushViewController(more, false);
    take();
    // The stack is root, detail, more. The popped controllers come back bottom first, so popped[0]
    // is detail. Only the visible top, more, gets disappearance events, and detail, which was
    // never visible again, gets none.
    auto popped = navigation->popToRootViewController(true);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0], detail);
    EXPECT_EQ(take(), (std::vector<std::string> { "willShow root", "more.willDisappear", "root.willAppear", "more.didDisappear",
                          "root.didAppear", "didShow root" }));
    // A popped controller loses both its parent and its navigation controller.
    EXPECT_EQ(more->parentViewController(), nullptr);
    EXPECT_EQ(more->navigationController(), nullptr);
    // With only the root left, popping returns nullptr and the root's view stays inside the
    // navigation view.
    EXPECT_EQ(navigation->popViewController(true), nullptr); // the root stays
    EXPECT_EQ(root->view()->superview(), navigation->view());
}

// A navigation controller's view is made at the screen's size; a column that narrows it keeps
// the top screen, and whichever screen comes next, within its bounds, and the bar across it.
TEST_F(UiController, ANavigationControllersTopViewFollowsItsResizedView)
{
    using kit::Rect;
    auto root = LoggingController::make("root", log);
    auto navigation = NavigationController::create(root);
    auto container = navigation->view();
    ASSERT_EQ(root->view()->frame(), kit::ui::Screen::main().bounds());

    // Worked case: the container at (70, 0, 324, 768) gives the top view (0, 0, 324, 768). The
    // size follows the container, but the origin is zero because the top view sits in the
    // container's own coordinates. The bar takes the same 324 width.
    container->setFrame(Rect(70, 0, 324, 768));
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 324, 768));
    EXPECT_EQ(navigation->navigationBar()->frame(), Rect(0, NavigationController::kBarTop, 324, NavigationController::kBarHeight));

    container->setFrame(Rect(0, 0, 1024, 748));
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 1024, 748));

    auto detail = LoggingController::make("detail", log);
    // The column is narrowed before the push, so the arriving view is sized to the column as it is
    // attached.
    container->setFrame(Rect(70, 0, 324, 768));
    navigation->pushViewController(detail, false);
    EXPECT_EQ(detail->view()->frame(), Rect(0, 0, 324, 768));
    // Moving the column without resizing it leaves what its screens laid out alone.
    detail->view()->setFrame(Rect(0, 10, 324, 758));
    // Only the origin changes and the size stays 324 by 768, so detail keeps the frame it set
    // itself: (0, 10, 324, 758).
    container->setFrame(Rect(0, 0, 324, 768));
    EXPECT_EQ(detail->view()->frame(), Rect(0, 10, 324, 758));
}

TEST_F(UiController, PresentingAFullScreenControllerHidesThePresenterUntilDismissed)
{
    auto presenter = LoggingController::make("presenter", log);
    auto sheet = LoggingController::make("sheet", log);
    auto modal = LoggingController::make("modal", log);
    window->setRootViewController(presenter);
    window->makeKeyAndVisible();
    take();

    // A form sheet leaves the presenter on screen: the log below has no presenter disappearance.
    sheet->setModalPresentationStyle(kit::ui::ModalPresentationStyle::FormSheet);
    bool presented = false;
    presenter->presentViewController(sheet, true, [&] { presented = true; });
    // The completion is deferred to a later run-loop turn, while the appearance events arrive
    // synchronously.
    EXPECT_FALSE(presented); // on a later turn
    EXPECT_EQ(take(), (std::vector<std::string> { "sheet.load", "sheet.willAppear", "sheet.didAppear" }));
    EXPECT_EQ(sheet->presentingViewController(), presenter);
    // Centred on the 1024 by 768 screen: (1024 - 540) / 2 = 242 and (768 - 620) / 2 = 74.
    EXPECT_EQ(sheet->view()->frame(), kit::Rect(242, 74, 540, 620));
    // pumpUntil runs the loop until the flag is set. ASSERT stops the test if the completion never
    // runs.
    ASSERT_TRUE(pumpUntil([&] { return presented; }));

    // While the sheet is still presented, a second presentation is ignored and modal is left
    // unlinked.
    presenter->presentViewController(modal, true); // one at a time
    EXPECT_EQ(presenter->presentedViewController(), sheet);
    EXPECT_EQ(modal->presentingViewController(), nullptr);

    bool dismissed = false;
    // Dismissal events and the unlinking happen at once, and the completion again waits for a
    // later turn.
    sheet->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_EQ(take(), (std::vector<std::string> { "sheet.willDisappear", "sheet.didDisappear" }));
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return dismissed; }));

    // A full-screen presentation makes the presenter disappear, interleaved with the modal's
    // appearance.
    presenter->presentViewController(modal, false);
    EXPECT_EQ(take(), (std::vector<std::string> { "modal.load", "presenter.willDisappear", "modal.willAppear",
                          "presenter.didDisappear", "modal.didAppear" }));
    // Dismissing through the presenter removes what it presented, and the presenter reappears in
    // the same interleaved order.
    presenter->dismissViewController(false);
    EXPECT_EQ(take(), (std::vector<std::string> { "modal.willDisappear", "presenter.willAppear", "modal.didDisappear",
                          "presenter.didAppear" }));
}

TEST_F(UiController, ReleasingAControllerReleasesItsViewsAndChildren)
{
    std::weak_ptr<kit::ui::View> rootView;
    std::weak_ptr<kit::ui::View> detailView;
    std::weak_ptr<ViewController> detail;
    std::weak_ptr<ViewController> presented;
    {
        auto root = LoggingController::make("root", log);
        auto navigation = NavigationController::create(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        auto next = LoggingController::make("detail", log);
        navigation->pushViewController(next, false);
        auto modal = ViewController::create();
        next->presentViewController(modal, false);
        auto label = kit::ui::Label::create();
        next->view()->addSubview(label);
        rootView = root->view();
        detailView = next->view();
        detail = next;
        presented = modal;
        window->setRootViewController(nullptr);
    }
    EXPECT_TRUE(detail.expired());
    EXPECT_TRUE(presented.expired());
    EXPECT_TRUE(rootView.expired());
    EXPECT_TRUE(detailView.expired());
    EXPECT_TRUE(window->subviews().empty());
}

// Stands in for a controller made from a layout: outlets by name, an action by name.
class LoginController : public ViewController {
public:
    std::shared_ptr<kit::ui::Label> nameLabel;
    std::shared_ptr<kit::ui::Button> okButton;
    int presses = 0;

    const kit::SelectorTable& selectors() const override
    {
        // A function-local static is built once and shared by all instances. Each lambda casts the
        // receiver back to LoginController.
        static const kit::SelectorTable table(&ViewController::selectors(), {
            { "setNameLabel:", [](kit::Object& self, const kit::Value& v) {
                 static_cast<LoginController&>(self).nameLabel = v.objectAs<kit::ui::Label>();
                 return kit::Value();
             } },
            { "setOkButton:", [](kit::Object& self, const kit::Value& v) {
                 static_cast<LoginController&>(self).okButton = v.objectAs<kit::ui::Button>();
                 return kit::Value();
             } },
            { "ok:", [](kit::Object& self, const kit::Value&) {
                 ++static_cast<LoginController&>(self).presses;
                 return kit::Value();
             } },
        });
        return table;
    }
};

// Setting text in awakeFromNib lets the test prove the hook ran on views built by a layout.
class AwakeLabel : public kit::ui::Label {
public:
    void awakeFromNib() override { setText("awake"); }
};

TEST_F(UiController, LayoutsFillOutletsWireActionsAndAwakeTheirViews)
{
    // The builder runs on each load. It makes the views, points three outlets at the owner, and
    // sends the button's TouchUpInside to the owner as "ok:".
    kit::ui::LayoutFactory::registerLayout("LoginLayout", [](kit::ui::LayoutBuilder& b) {
        auto root = b.make<kit::ui::View>(kit::Rect(0, 0, 300, 200));
        auto label = b.make<AwakeLabel>(kit::Rect(10, 10, 200, 20));
        auto button = b.make<kit::ui::Button>(kit::Rect(10, 50, 80, 30));
        root->addSubview(label);
        root->addSubview(button);
        b.outlet(b.owner(), "nameLabel", label);
        b.outlet(b.owner(), "okButton", button);
        b.outlet(b.owner(), "view", root);
        b.action(button, kit::ui::ControlEvent::TouchUpInside, b.owner(), "ok:");
        b.addTopLevel(root);
    });
    // Maps the string name to the type, so makeController can build it by name. An unregistered
    // name yields nullptr.
    kit::ui::registerControllerClass<LoginController>("HVLoginViewController");
    auto controller = std::dynamic_pointer_cast<LoginController>(kit::ui::makeController("HVLoginViewController", "LoginLayout"));
    ASSERT_TRUE(controller);
    EXPECT_EQ(kit::ui::makeController("NoSuchController", "LoginLayout"), nullptr);
    // Asking for the view loads the layout, so the frame comes from the root the builder made.
    auto view = controller->view();
    EXPECT_EQ(view->frame(), kit::Rect(0, 0, 300, 200));
    ASSERT_TRUE(controller->nameLabel);
    EXPECT_EQ(controller->nameLabel->text(), "awake");
    ASSERT_TRUE(controller->okButton);
    // The tap reaches ok: through the action the layout wired.
    controller->okButton->tap();
    EXPECT_EQ(controller->presses, 1);

    // The last top-level view is what a layout gives; an unknown outlet fails the load.
    kit::ui::LayoutFactory::registerLayout("Cells", [](kit::ui::LayoutBuilder& b) {
        b.addTopLevel(b.make<kit::ui::Label>());
        b.addTopLevel(b.make<kit::ui::Button>());
    });
    // The Label is added first and the Button last, so the Button is what comes back.
    EXPECT_TRUE(std::dynamic_pointer_cast<kit::ui::Button>(kit::ui::LayoutFactory::loadLastView("Cells")));
    kit::ui::LayoutFactory::registerLayout("Broken", [](kit::ui::LayoutBuilder& b) {
        b.outlet(b.owner(), "noSuchOutlet", b.make<kit::ui::View>());
    });
    // load returns a result rather than throwing. Its error message names the outlet the owner
    // could not accept.
    auto broken = kit::ui::LayoutFactory::load("Broken", controller);
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().message.find("noSuchOutlet"), std::string::npos);
    EXPECT_FALSE(kit::ui::LayoutFactory::load("Unknown", nullptr).ok());
}

TEST_F(UiController, RotationFollowsTheDeviceWhereTheRootAllowsIt)
{
    using kit::ui::DeviceOrientation;
    using kit::ui::InterfaceOrientation;
    auto root = LoggingController::make("root", log);
    auto child = LoggingController::make("child", log);
    auto navigation = NavigationController::create(root);
    navigation->pushViewController(child, false);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    take();

    auto& screen = kit::ui::Screen::main();
    EXPECT_EQ(screen.bounds(), kit::Rect(0, 0, 1024, 768));
    child->supported = kit::ui::InterfaceOrientationMask::Landscape; // the top decides
    // Portrait is outside the top's Landscape mask, so the interface stays LandscapeRight and no
    // controller is told of a rotation.
    screen.rotate(DeviceOrientation::Portrait);
    EXPECT_EQ(screen.interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_TRUE(take().empty());

    // This device orientation maps to interface LandscapeLeft. Only child is told, since root is
    // covered by it on the stack.
    screen.rotate(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(screen.interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(take(), std::vector<std::string> { "child.rotate" });

    child->supported = kit::ui::InterfaceOrientationMask::All;
    // With portrait allowed, the bounds swap from 1024 by 768 to 768 by 1024, and the window and
    // top view follow.
    screen.rotate(DeviceOrientation::Portrait);
    EXPECT_EQ(screen.bounds(), kit::Rect(0, 0, 768, 1024));
    EXPECT_EQ(window->frame(), screen.bounds());
    EXPECT_EQ(child->view()->frame().size, (kit::Size { 768, 1024 }));
    EXPECT_EQ(child->interfaceOrientation(), InterfaceOrientation::Portrait);
}

TEST_F(UiController, AShownPopoversContentTurnsWithTheInterface)
{
    using kit::ui::DeviceOrientation;
    auto root = LoggingController::make("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto& screen = kit::ui::Screen::main();
    screen.rotate(DeviceOrientation::LandscapeLeft); // whatever an earlier test left
    auto content = LoggingController::make("content", log);
    // The popover's content is wrapped in a navigation controller, and content is its top.
    auto popover = kit::ui::Popover::create(NavigationController::create(content));
    popover->presentFromRect(kit::Rect(10, 10, 20, 20), root->view(), kit::ui::PopoverArrowDirection::Up, false);
    take();

    screen.rotate(DeviceOrientation::Portrait);
    // While shown, the popover's content is told after the window's root.
    EXPECT_EQ(take(), (std::vector<std::string> { "root.rotate", "content.rotate" }));

    popover->dismiss(false);
    take();
    // Once dismissed, the popover's content is no longer told.
    screen.rotate(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(take(), std::vector<std::string> { "root.rotate" });
}

}
