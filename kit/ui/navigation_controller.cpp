/*
 * Implements a stack-based container in which the children list is the stack, bottom first, and
 * the last child's view fills a container view that lies beneath a navigation bar. Every change to
 * the stack builds a new list and hands it to transition(), whether the change comes from set,
 * push or pop. transition() reparents arriving controllers, swaps the top view, sends appearance
 * calls when the container is shown, tells the delegate, and then detaches leaving controllers.
 * The bar is created lazily by navigationBar() and keeps only a weak link back. On each query it
 * reads its items from the current stack.
 */
#include "kit/ui/navigation_controller.h"

#include <algorithm>

#include "kit/ui/navigation_item.h"
#include "kit/ui/screen.h"
#include "kit/ui/ui_thread.h"

namespace kit::ui {

namespace {

// Keeps the bar across the top and every other subview (the top controller's view) filling it.
class ContainerView : public View {
public:
    // Weak, so the container does not keep the bar alive. loadView sets it, and layoutSubviews
    // uses it to tell the bar apart from the top controller's view.
    std::weak_ptr<NavigationBar> bar;

    // A resized container lays its children out at once, as the platform's resizes the top
    // controller's view with it: a column made at the screen's size and then narrowed must
    // not keep a screen-wide screen inside it.
    void setFrame(Rect frame) override
    {
        // Compared before the base call replaces the frame, so a move that keeps the size skips
        // the relayout.
        const bool resized = frame.size != this->frame().size;
        View::setFrame(frame);
        if (resized)
            layoutSubviews();
    }

    void layoutSubviews() override
    {
        View::layoutSubviews();
        // A null lock matches no subview, so every child then fills the bounds.
        auto navigationBar = bar.lock();
        for (auto& subview : subviews()) {
            // Example: a 320-wide container gives the bar (0, 20, 320, 44), while the top view
            // takes the full bounds, so the bar overlaps the top view's upper part.
            if (subview == navigationBar)
                subview->setFrame(Rect(0, NavigationController::kBarTop, bounds().width(), NavigationController::kBarHeight));
            else
                subview->setFrame(bounds());
        }
    }
};

}

std::shared_ptr<NavigationController> NavigationController::create(const std::shared_ptr<ViewController>& root)
{
    // A null root leaves the stack empty; setViewControllers also drops null entries.
    auto navigation = makeController<NavigationController>();
    if (root)
        navigation->setViewControllers({ root });
    return navigation;
}

void NavigationController::loadView()
{
    // Starts at the main screen's size; a later setFrame on the ContainerView lays its children
    // out again.
    auto view = makeView<ContainerView>(Screen::main().bounds());
    setView(view);
    // navigationBar() creates the bar if needed, so the weak link set next always points at the
    // bar held by m_bar.
    auto& bar = navigationBar();
    view->bar = bar;
    bar->setFrame(Rect(0, kBarTop, view->bounds().width(), kBarHeight));
    // Applies a hidden state that was chosen before the view loaded.
    bar->setHidden(m_barHidden);
    view->addSubview(bar);
    if (auto top = topViewController()) {
        top->view()->setFrame(view->bounds());
        // Index 0 puts the top view behind the bar, which was added first.
        view->insertSubview(top->view(), 0);
    }
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar()
{
    // Created on the first call, whether from loadView or a caller. m_navigation is weak, so the
    // bar and controller do not own each other.
    if (!m_bar) {
        m_bar = makeView<NavigationBar>();
        m_bar->m_navigation = weakAs<NavigationController>();
    }
    return m_bar;
}

std::vector<std::shared_ptr<NavigationItem>> NavigationBar::items() const
{
    std::vector<std::shared_ptr<NavigationItem>> items;
    // Builds a fresh vector on each call, one item per controller in the stack; a bar whose
    // controller is gone reads as empty.
    if (auto navigation = m_navigation.lock()) {
        for (auto& controller : navigation->viewControllers())
            items.push_back(controller->navigationItem());
    }
    return items;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const
{
    auto all = items();
    return all.empty() ? nullptr : all.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const
{
    auto all = items();
    // For a stack of three, this is index 1, the item just beneath the top.
    return all.size() < 2 ? nullptr : all[all.size() - 2];
}

std::optional<std::string> NavigationBar::backButtonTitle() const
{
    auto all = items();
    if (all.size() < 2)
        return std::nullopt;
    auto& top = all.back();
    // Left items take the back button's place only when the top item does not mark them as
    // supplementing it; e.g. one left button with supplement false gives nullopt.
    if (top->hidesBackButton() || (!top->leftBarButtonItems().empty() && !top->leftItemsSupplementBackButton()))
        return std::nullopt;
    // The text comes from the item beneath the top, not from the top item.
    return all[all.size() - 2]->backButtonTextForNextScreen();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    // The unnamed animated argument has no effect; the stored flag lets loadView reapply the state
    // to a bar made later.
    m_barHidden = hidden;
    navigationBar()->setHidden(hidden);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const
{
    auto& stack = childViewControllers();
    return stack.empty() ? nullptr : stack.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    auto top = topViewController();
    // Looks one level deep only: what the top presents, not anything that presents further.
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::shownChildren() const
{
    // Reports the top only when its view is loaded and sits inside this controller's loaded view;
    // before loadView, or once the top view has been taken out, the list is empty.
    if (auto top = topViewController(); top && top->isViewLoaded() && viewIfLoaded() && top->viewIfLoaded()->isDescendantOf(*viewIfLoaded()))
        return { top };
    return {};
}

bool NavigationController::shouldAutorotate() const
{
    auto top = topViewController();
    // With an empty stack, rotation is allowed and, below, all orientations are supported.
    return top ? top->shouldAutorotate() : true;
}

unsigned NavigationController::supportedInterfaceOrientations() const
{
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : InterfaceOrientationMask::All;
}

void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> stack, bool animated)
{
    // Reparenting and view changes must happen on the main thread.
    assertMainThread();
    // Passed to arriving controllers as their parent; this requires the controller to be owned by
    // a shared_ptr already.
    auto self = sharedAs<NavigationController>();
    auto oldStack = childViewControllers(); // keeps leaving controllers alive through their calls
    auto oldTop = topViewController();
    auto newTop = stack.empty() ? nullptr : stack.back();
    auto contains = [](const std::vector<std::shared_ptr<ViewController>>& list, const std::shared_ptr<ViewController>& c) {
        return std::find(list.begin(), list.end(), c) != list.end();
    };

    std::vector<std::shared_ptr<ViewController>> arriving;
    // Controllers already in the old stack keep their parent and get no move calls. New ones are
    // detached from any former parent, told of the move, and only then parented.
    for (auto& controller : stack) {
        if (contains(oldStack, controller))
            continue;
        controller->removeFromParentViewController();
        controller->willMoveToParentViewController(self);
        setParentOf(*controller, self);
        arriving.push_back(controller);
    }
    // The stack is replaced before any delegate or appearance call, so topViewController() already
    // answers the new top inside those callbacks.
    mutableChildren() = stack;

    // A change that keeps the same top skips the view swap and the delegate; e.g. turning [A, B,
    // C] into [A, C] only reparents B.
    if (oldTop != newTop) {
        auto container = viewIfLoaded();
        // Loads the new top's view before willShow. While the container is unloaded this is
        // skipped, and loadView installs the view later.
        if (container && newTop)
            newTop->view();
        auto navigationDelegate = delegate();
        if (navigationDelegate && newTop)
            navigationDelegate->willShowViewController(*this, *newTop, animated);
        // Appearance calls go out only while this controller is appearing or appeared. Begin
        // calls, then the view swap, then end calls give the order: leaving will, arriving will,
        // leaving did, arriving did.
        bool shown = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
        if (shown) {
            if (oldTop)
                oldTop->beginAppearanceTransition(false, animated);
            if (newTop)
                newTop->beginAppearanceTransition(true, animated);
        }
        if (container) {
            if (oldTop && oldTop->isViewLoaded())
                oldTop->viewIfLoaded()->removeFromSuperview();
            if (newTop) {
                newTop->view()->setFrame(container->bounds());
                container->insertSubview(newTop->view(), 0);
            }
        }
        if (shown) {
            if (oldTop)
                oldTop->endAppearanceTransition();
            if (newTop)
                newTop->endAppearanceTransition();
        }
        if (navigationDelegate && newTop)
            navigationDelegate->didShowViewController(*this, *newTop, animated);
    }

    // Leaving controllers are unparented only after the swap, so they are still children during
    // their appearance calls.
    for (auto& controller : oldStack) {
        if (contains(stack, controller))
            continue;
        setParentOf(*controller, {});
        controller->didMoveToParentViewController(nullptr);
    }
    // Arriving controllers hear didMove last, after every leaving one.
    for (auto& controller : arriving)
        controller->didMoveToParentViewController(self);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    std::vector<std::shared_ptr<ViewController>> stack;
    for (auto& controller : controllers) {
        // Drops nulls, this controller itself and repeats, keeping the first occurrence: [A, null,
        // B, A] becomes [A, B].
        if (controller && controller.get() != this && std::find(stack.begin(), stack.end(), controller) == stack.end())
            stack.push_back(controller);
    }
    transition(std::move(stack), animated);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    auto stack = childViewControllers();
    // A controller already in the stack is ignored, not moved to the top.
    if (!controller || controller.get() == this || std::find(stack.begin(), stack.end(), controller) != stack.end())
        return;
    stack.push_back(controller);
    transition(std::move(stack), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated)
{
    auto stack = childViewControllers();
    // The root is never popped; with one controller or none, nothing changes.
    if (stack.size() < 2)
        return nullptr;
    auto popped = stack.back();
    stack.pop_back();
    transition(std::move(stack), animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    auto stack = childViewControllers();
    auto it = std::find(stack.begin(), stack.end(), controller);
    if (it == stack.end())
        return {};
    // Everything above the target, bottom first: with [A, B, C, D] and target B, popped is [C, D]
    // and the stack becomes [A, B].
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack.end());
    stack.erase(it + 1, stack.end());
    // When the target is already on top, there is no transition and the result is empty.
    if (!popped.empty())
        transition(std::move(stack), animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated)
{
    auto& stack = childViewControllers();
    if (stack.empty())
        return {};
    return popToViewController(stack.front(), animated);
}

}
