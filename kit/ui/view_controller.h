#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/class_registry.h"
#include "kit/foundation/value.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/orientation.h"
#include "kit/ui/responder.h"
#include "kit/ui/view.h"

namespace kit::ui {

class NavigationController;

enum class ModalPresentationStyle {
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    CurrentContext = 3,
    Custom = 4,
    OverFullScreen = 5,
    OverCurrentContext = 6,
    Popover = 7,
};

// Owns a view, loaded on first use, and is told when it appears and disappears. Made with
// create() (or makeController<T>() for subclasses), which calls the virtual
// initWithNibName() once the controller is owned by a shared_ptr. Children and the
// presented controller are owned; the parent and the presenting controller are weak; the
// view points back weakly, so releasing a controller releases its views.
//
// Appearance: a controller whose view enters a visible window (as the window's root, a
// navigation controller's top, a presented controller) is told will-appear then
// did-appear; leaving, will-disappear then did-disappear. Containers forward these to the
// children they show.
class ViewController : public Responder {
public:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    static std::shared_ptr<ViewController> create(std::string nibName = {});
    ViewController() = default; // use create() or makeController<T>()
    ~ViewController() override;

    std::string className() const override { return "ViewController"; }

    // Called once, right after construction. A nib name names the layout whose builder
    // makes the view, with this controller as its owner.
    virtual void initWithNibName(std::string nibName);
    const std::string& nibName() const { return m_nibName; }
    // Only before the view is loaded.
    void setNibName(std::string nibName)
    {
        if (!m_view)
            m_nibName = std::move(nibName);
    }

    // The view, loaded on first use: loadView(), then viewDidLoad().
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);
    // Builds the view: from the nib's builder when there is one, else a plain view the size
    // of the screen.
    virtual void loadView();
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool) { }
    virtual void viewDidAppear(bool) { }
    virtual void viewWillDisappear(bool) { }
    virtual void viewDidDisappear(bool) { }
    virtual void viewWillLayoutSubviews() { }
    virtual void viewDidLayoutSubviews() { }
    virtual void didReceiveMemoryWarning() { }
    // Lays out the view's tree, telling this controller before and after.
    void layoutViewIfNeeded();

    Appearance appearance() const { return m_appearance; }
    bool isVisible() const { return m_appearance == Appearance::Appeared; }
    // Containers and windows call these around putting the view in or out of sight.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    const Text& title() const { return m_title; }
    // Also the navigation item's title.
    virtual void setTitle(Text title);
    std::shared_ptr<NavigationItem> navigationItem();
    std::shared_ptr<NavigationController> navigationController() const;

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>&) { }
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>&) { }

    // Presentation. The receiver presents (one at a time: a second presentation while one is
    // shown is refused, as the platform refuses it) and owns the presented controller until
    // it is dismissed. Completions run on a later turn of the run loop.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
        std::function<void()> completion = {});
    // Dismisses what this controller presented, or else this controller itself (or the
    // presented container it sits in).
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    std::shared_ptr<ViewController> presentingViewController() const { return m_presenting.lock(); }
    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_presentationStyle = style; }
    int modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(int style) { m_transitionStyle = style; }
    Size preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(Size size) { m_preferredContentSize = size; }

    // Orientation.
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return InterfaceOrientationMask::All; }
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double) { }
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double) { }
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) { }
    InterfaceOrientation interfaceOrientation() const;

    bool hidesBottomBarWhenPushed() const { return m_hidesBottomBarWhenPushed; }
    void setHidesBottomBarWhenPushed(bool hides) { m_hidesBottomBarWhenPushed = hides; }
    unsigned edgesForExtendedLayout() const { return m_edgesForExtendedLayout; }
    void setEdgesForExtendedLayout(unsigned edges) { m_edgesForExtendedLayout = edges; }

    std::shared_ptr<Responder> nextResponder() const override;
    const SelectorTable& selectors() const override;

    // The children this controller shows now, to which appearance and rotation are
    // forwarded: by default those whose views are inside this controller's view.
    virtual std::vector<std::shared_ptr<ViewController>> shownChildren() const;

protected:
    // For containers that manage children themselves (a navigation stack).
    std::vector<std::shared_ptr<ViewController>>& mutableChildren() { return m_children; }
    static void setParentOf(ViewController& child, const std::weak_ptr<ViewController>& parent) { child.m_parent = parent; }

private:
    Rect presentationFrame(const Rect& host) const;
    void finishPresentation(bool animated, std::function<void()> completion);

    std::string m_nibName;
    std::shared_ptr<View> m_view;
    Appearance m_appearance { Appearance::Disappeared };
    bool m_lastTransitionAnimated { false };
    Text m_title;
    std::shared_ptr<NavigationItem> m_navigationItem;
    std::weak_ptr<ViewController> m_parent;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    ModalPresentationStyle m_presentationStyle { ModalPresentationStyle::FullScreen };
    int m_transitionStyle { 0 };
    Size m_preferredContentSize;
    bool m_hidesBottomBarWhenPushed { false };
    unsigned m_edgesForExtendedLayout { 15 };
};

// Makes a controller of class T (a ViewController subclass with a default constructor) and
// runs its initWithNibName().
template<typename T>
std::shared_ptr<T> makeController(std::string nibName = {})
{
    auto controller = std::make_shared<T>();
    controller->initWithNibName(std::move(nibName));
    return controller;
}

// Registers T with kit::ClassRegistry under `className`, made by makeController<T>().
template<typename T>
void registerControllerClass(std::string className)
{
    ClassRegistry::registerClass(std::move(className), [] { return makeController<T>(); });
}

// Makes the controller registered under `className`, loading its view from the layout
// `nibName` when one is given (as the program opens screens by name). nullptr when the name is
// unknown or does not make a controller.
std::shared_ptr<ViewController> makeController(std::string_view className, std::string nibName);

}
