#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/view_controller.h"

namespace kit::ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual bool willShowViewController(NavigationController&, ViewController&, bool) { return false; }
    virtual bool didShowViewController(NavigationController&, ViewController&, bool) { return false; }
};

class NavigationItem;

// The bar at the top of a navigation controller's view. It shows the items of the
// controller's stack: the top one's title and buttons, and a back button to the one below.
class NavigationBar : public View {
public:
    std::string className() const override { return "NavigationBar"; }

    // The navigation items of the stack, bottom first (none for a bar without a controller).
    std::vector<std::shared_ptr<NavigationItem>> items() const;
    std::shared_ptr<NavigationItem> topItem() const;
    // The item below the top one, whose screen the back button returns to.
    std::shared_ptr<NavigationItem> backItem() const;
    // The text of the back button the bar shows (NavigationItem::backButtonTextForNextScreen of
    // the back item; "" is a bare arrow); nullopt when it shows none: at the bottom of the
    // stack, or when the top item hides it or has left items that do not supplement it.
    std::optional<std::string> backButtonTitle() const;

    std::optional<Color> barTintColor() const { return m_barTint; }
    void setBarTintColor(std::optional<Color> color) { m_barTint = color; }
    std::optional<Color> tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> color) { m_tint = color; }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent) { m_translucent = translucent; }

private:
    friend class NavigationController;

    std::weak_ptr<NavigationController> m_navigation;
    std::optional<Color> m_barTint;
    std::optional<Color> m_tint;
    bool m_translucent { true };
};

// A stack of controllers; the top one's view fills the navigation controller's view (the bar
// lies over it, 44 points high below the 20-point status bar). Its children are the stack,
// bottom first. Pushing and popping tell the leaving and the arriving controller, in the
// order: leaving will-disappear, arriving will-appear, leaving did-disappear, arriving
// did-appear, when the navigation controller is itself shown.
class NavigationController : public ViewController {
public:
    static constexpr double kBarTop = 20;
    static constexpr double kBarHeight = 44;

    static std::shared_ptr<NavigationController> create(const std::shared_ptr<ViewController>& root);
    // Subclasses (made with makeController<T>()) set their root with setViewControllers().

    std::string className() const override { return "NavigationController"; }
    void loadView() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    // A controller already in the stack is not pushed again.
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller, bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    std::vector<std::shared_ptr<ViewController>> shownChildren() const override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

private:
    // Replaces the stack and shows its new top, with the appearance calls around it.
    void transition(std::vector<std::shared_ptr<ViewController>> stack, bool animated);

    std::shared_ptr<NavigationBar> m_bar;
    bool m_barHidden { false };
    std::weak_ptr<NavigationControllerDelegate> m_delegate;
};

}
