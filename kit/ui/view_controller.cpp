/*
 * Manages a view that loads on first use, a set of child controllers, at most one presented
 * controller and an appearance state that drives the will and did appear and disappear hooks.
 * view() loads from a registered layout or falls back to a plain view the size of the main screen,
 * then calls viewDidLoad. Appearance moves from Appearing to Appeared and from Disappearing to
 * Disappeared through paired begin and end calls, each passed down to children whose views are
 * inside this controller's view. Presenting links the two controllers both ways and adds the
 * presented view to the window when the presenter is on screen; dismissing undoes this in reverse
 * order, and both hand the completion to runLater.
 */
#include "kit/ui/view_controller.h"

#include <algorithm>

#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"
#include "kit/ui/ui_thread.h"
#include "kit/ui/window.h"

namespace kit::ui {

std::shared_ptr<ViewController> ViewController::create(std::string nibName)
{
    return makeController<ViewController>(std::move(nibName));
}

ViewController::~ViewController()
{
    // The view may outlive its controller (someone else holds it): it must not point here.
    if (m_view)
        m_view->setOwningController({});
    // What this controller presented goes with it, view and all.
    if (m_presented && m_presented->m_view)
        m_presented->m_view->removeFromSuperview();
}

void ViewController::initWithNibName(std::string nibName)
{
    m_nibName = std::move(nibName);
}

std::shared_ptr<View> ViewController::view()
{
    assertMainThread();
    if (!m_view) {
        // self holds the controller while the virtual loadView and viewDidLoad run.
        auto self = sharedAs<ViewController>();
        loadView();
        // A loadView that sets no view gets a plain screen-sized View. viewDidLoad runs again only
        // if the view is later set to null.
        if (!m_view)
            setView(View::create(Screen::main().bounds()));
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // Setting the same view again does nothing. The old view's weak link back is cleared, so it no
    // longer routes responder calls here.
    if (m_view == view)
        return;
    if (m_view)
        m_view->setOwningController({});
    m_view = std::move(view);
    if (m_view)
        m_view->setOwningController(weakAs<ViewController>());
}

void ViewController::loadView()
{
    // An empty or unregistered name leaves the view unset, so view() falls back to a plain View.
    if (m_nibName.empty() || !LayoutFactory::isRegistered(m_nibName))
        return;
    auto objects = LayoutFactory::load(m_nibName, sharedAs<ViewController>());
    if (m_view || !objects)
        return; // the layout set the view outlet, or failed
    auto& list = objects.value();
    // When the layout did not set the view outlet, the last top-level object that is a View
    // becomes the view.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto view = std::dynamic_pointer_cast<View>(*it)) {
            setView(view);
            return;
        }
    }
}

const SelectorTable& ViewController::selectors() const
{
    // Extends Responder's table with setView:, so the view can be set by selector name.
    static const SelectorTable table(&Responder::selectors(), {
        { "setView:", [](Object& self, const Value& argument) {
             static_cast<ViewController&>(self).setView(argument.objectAs<View>());
             return Value();
         } },
    });
    return table;
}

void ViewController::layoutViewIfNeeded()
{
    // This does not load the view; when none is loaded, no hooks run. The will and did hooks
    // bracket the whole layout pass.
    if (!m_view)
        return;
    auto self = sharedAs<ViewController>();
    viewWillLayoutSubviews();
    m_view->layoutIfNeeded();
    viewDidLayoutSubviews();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    assertMainThread();
    auto self = sharedAs<ViewController>();
    if (appearing) {
        // A repeated begin in the same direction is ignored. A begin in the other direction while
        // the first is still running is allowed and replaces it.
        if (m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared)
            return;
        // Appearing forces the view to load, so viewWillAppear always sees a loaded view.
        view();
        m_appearance = Appearance::Appearing;
        m_lastTransitionAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappearing || m_appearance == Appearance::Disappeared)
            return;
        m_appearance = Appearance::Disappearing;
        m_lastTransitionAnimated = animated;
        viewWillDisappear(animated);
    }
    // Children are told after this controller, and only those whose views are in this view's tree
    // right now.
    for (auto& child : shownChildren())
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    auto self = sharedAs<ViewController>();
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        // The animated flag is the one saved at begin.
        viewDidAppear(m_lastTransitionAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_lastTransitionAnimated);
    } else {
        // An end with no matching begin does nothing and is not passed to children.
        return;
    }
    for (auto& child : shownChildren())
        child->endAppearanceTransition();
}

std::vector<std::shared_ptr<ViewController>> ViewController::shownChildren() const
{
    std::vector<std::shared_ptr<ViewController>> shown;
    if (!m_view)
        return shown;
    for (auto& child : m_children) {
        // Children with no loaded view are left out. isDescendantOf counts the view itself, so a
        // child sharing this view is included.
        if (child->m_view && child->m_view->isDescendantOf(*m_view))
            shown.push_back(child);
    }
    return shown;
}

void ViewController::setTitle(Text title)
{
    m_title = title;
    // This also creates the navigation item when there is none.
    navigationItem()->setTitle(std::move(title));
}

std::shared_ptr<NavigationItem> ViewController::navigationItem()
{
    if (!m_navigationItem) {
        m_navigationItem = std::make_shared<NavigationItem>();
        // A navigation item made later starts with the current title.
        m_navigationItem->setTitle(m_title);
    }
    return m_navigationItem;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const
{
    // Walks only parents, not presenters.
    for (auto controller = parentViewController(); controller; controller = controller->parentViewController()) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(controller))
            return navigation;
    }
    return nullptr;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this)
        return;
    auto self = sharedAs<ViewController>();
    // Adding an existing child again does nothing. A child of another parent is first removed from
    // it, which sends that parent's didMoveToParentViewController(nullptr).
    if (child->parentViewController() == self)
        return;
    child->removeFromParentViewController();
    // Only the will hook is sent here, and the child's view is not added to any tree.
    child->willMoveToParentViewController(self);
    m_children.push_back(child);
    child->m_parent = self;
}

void ViewController::removeFromParentViewController()
{
    auto parent = parentViewController();
    if (!parent)
        return;
    auto self = sharedAs<ViewController>(); // the parent may hold the last reference
    auto& siblings = parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    m_parent.reset();
    // The did hook runs after the link is cut.
    didMoveToParentViewController(nullptr);
}

namespace {

// Styles whose presented view covers the presenter, which therefore disappears.
bool coversPresenter(ModalPresentationStyle style)
{
    // With these styles the presenter gets disappear hooks; with other styles it stays appeared.
    return style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::CurrentContext;
}

}

Rect ViewController::presentationFrame(const Rect& host) const
{
    auto centred = [&](Size size) {
        return Rect(host.x() + (host.width() - size.width) / 2, host.y() + (host.height() - size.height) / 2, size.width, size.height);
    };
    // FormSheet and Popover are centred at the preferred size, or at 540×620 when either preferred
    // dimension is not positive; a 1024×768 host gives (242,74,540,620). PageSheet on a host 1024
    // wide gets x offset 128, width 768 and the full host height.
    switch (m_presentationStyle) {
    case ModalPresentationStyle::FormSheet:
    case ModalPresentationStyle::Popover:
        return centred(m_preferredContentSize.width > 0 && m_preferredContentSize.height > 0 ? m_preferredContentSize : Size { 540, 620 });
    case ModalPresentationStyle::PageSheet:
        return Rect(host.x() + (host.width() - 768) / 2, host.y(), std::min(768.0, host.width()), host.height());
    default:
        return host;
    }
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
    std::function<void()> completion)
{
    assertMainThread();
    // Refuses null, this controller itself, a second presentation while one is up, and a
    // controller that is already presented.
    if (!controller || controller.get() == this || m_presented || controller->presentingViewController())
        return;
    auto self = sharedAs<ViewController>();
    // The links are set even when nothing is shown, so dismissViewController can still undo them.
    m_presented = controller;
    controller->m_presenting = self;

    auto window = m_view ? m_view->window() : nullptr;
    // The presented view is loaded and added only when the presenter's view is in a window and is
    // appearing or appeared.
    bool shown = window && (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing);
    if (shown) {
        controller->view();
        auto style = controller->m_presentationStyle;
        bool covers = coversPresenter(style);
        // Both begins run before the view enters the window and both ends run after, with the
        // presenter's disappear bracketing the presented controller's appear.
        if (covers)
            beginAppearanceTransition(false, animated);
        controller->beginAppearanceTransition(true, animated);
        bool inContext = style == ModalPresentationStyle::CurrentContext || style == ModalPresentationStyle::OverCurrentContext;
        // Context styles use this view's rectangle in window coordinates; other styles use the
        // whole window.
        Rect host = inContext ? m_view->convertRect(m_view->bounds(), nullptr) : window->bounds();
        controller->view()->setFrame(controller->presentationFrame(host));
        // The view goes into the window, not into this view, so it sits above everything already
        // there.
        window->addSubview(controller->view());
        if (covers)
            endAppearanceTransition();
        controller->endAppearanceTransition();
    }
    finishPresentation(animated, std::move(completion));
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    assertMainThread();
    auto self = sharedAs<ViewController>();
    // Without a presented controller, the call passes to the presenter, which dismisses this one,
    // or else to the parent.
    if (!m_presented) {
        if (auto presenting = presentingViewController())
            presenting->dismissViewController(animated, std::move(completion));
        else if (auto parent = parentViewController())
            parent->dismissViewController(animated, std::move(completion)); // a page inside a presented container
        return;
    }
    auto presented = m_presented;
    // A stack of presentations is unwound from the top, without animation and without a
    // completion.
    if (presented->m_presented)
        presented->dismissViewController(false);
    bool shown = presented->m_appearance != Appearance::Disappeared;
    // The presenter gets appear hooks back only if the style covered it, its view is in a window
    // and it actually reached Disappeared.
    bool uncover = shown && coversPresenter(presented->m_presentationStyle) && m_view && m_view->window()
        && m_appearance == Appearance::Disappeared;
    if (shown) {
        // Editing inside the presented view is force-ended before its disappear begins.
        presented->view()->endEditing(true);
        presented->beginAppearanceTransition(false, animated);
        if (uncover)
            beginAppearanceTransition(true, animated);
    }
    // The view leaves the window between the begin and end calls.
    if (presented->m_view)
        presented->m_view->removeFromSuperview();
    if (shown) {
        presented->endAppearanceTransition();
        if (uncover)
            endAppearanceTransition();
    }
    m_presented.reset();
    presented->m_presenting.reset();
    finishPresentation(animated, std::move(completion));
}

void ViewController::finishPresentation(bool, std::function<void()> completion)
{
    // A completion is handed to runLater when there is one; the animated flag plays no part.
    if (completion)
        runLater(std::move(completion));
}

InterfaceOrientation ViewController::interfaceOrientation() const
{
    return Screen::main().interfaceOrientation();
}

std::shared_ptr<Responder> ViewController::nextResponder() const
{
    // A view that has a superview answers with it; otherwise the chain goes to the parent, then to
    // the presenter, which may be null.
    if (m_view) {
        if (auto superview = m_view->superview())
            return superview;
    }
    if (auto parent = parentViewController())
        return parent;
    return presentingViewController();
}

std::shared_ptr<ViewController> makeController(std::string_view className, std::string nibName)
{
    auto controller = ClassRegistry::createAs<ViewController>(className);
    // A null result from the registry is returned as it is, and an empty nib name keeps the
    // default.
    if (controller && !nibName.empty())
        controller->setNibName(std::move(nibName));
    return controller;
}

}
