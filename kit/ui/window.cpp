/*
 * Manages a top-level view that starts hidden and holds one root view controller, whose view is
 * sized to the window's bounds and put at the bottom of its subviews. Swapping the root or showing
 * and hiding the window brackets the change with the controllers' begin/end appearance
 * transitions, which are sent only while the window is visible. Key-window state is kept by
 * Application.
 */
#include "kit/ui/window.h"

#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/screen.h"
#include "kit/ui/ui_thread.h"

namespace kit::ui {

std::shared_ptr<Window> Window::create(Rect frame)
{
    return makeView<Window>(frame);
}

std::shared_ptr<Window> Window::create()
{
    return create(Screen::main().bounds());
}

void Window::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    // Calls the base setter directly, so the override's appearance bracketing is skipped during
    // construction.
    View::setHidden(true);
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller)
{
    assertMainThread();
    if (controller == m_root)
        return;
    // Holds a strong reference so the window survives the controller callbacks below, even if one
    // of them releases it.
    auto self = sharedAs<Window>();
    auto old = m_root;
    bool shown = !isHidden();
    if (controller) {
        // Calling view() may load the controller's view and run its viewDidLoad.
        controller->view()->setFrame(bounds());
        // Loading the view may itself have put another root in place (a screen that signs
        // in from viewDidLoad and swaps itself out): that later choice stands.
        if (m_root != old)
            return;
    }
    if (shown) {
        if (old)
            old->beginAppearanceTransition(false, false);
        if (controller)
            controller->beginAppearanceTransition(true, false);
    }
    // Only detaches the old view if it still lives in this window, not if it was moved elsewhere.
    if (old && old->isViewLoaded() && old->viewIfLoaded()->superview().get() == this)
        old->viewIfLoaded()->removeFromSuperview();
    if (controller)
        insertSubview(controller->view(), 0);
    m_root = controller;
    if (shown) {
        if (old)
            old->endAppearanceTransition();
        if (controller)
            controller->endAppearanceTransition();
    }
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller, double duration,
    unsigned transitionOptions, std::function<void(bool)> completion)
{
    std::weak_ptr<Window> weakSelf = sharedAs<Window>();
    // Weak capture: a pending transition does not keep the window alive, and the swap is skipped
    // if the window is gone.
    Animation::transition(sharedAs<View>(), duration, transitionOptions, [weakSelf, controller] {
        if (auto self = weakSelf.lock())
            self->setRootViewController(controller);
    }, std::move(completion));
}

void Window::makeKeyAndVisible()
{
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow()
{
    Application::shared().setKeyWindow(sharedAs<Window>());
}

bool Window::isKeyWindow() const
{
    return Application::shared().keyWindow().get() == this;
}

void Window::setHidden(bool hidden)
{
    if (hidden == isHidden())
        return;
    auto self = sharedAs<Window>();
    // The root appears when `hidden` is false and disappears when it is true.
    if (m_root)
        m_root->beginAppearanceTransition(!hidden, false);
    View::setHidden(hidden);
    if (m_root)
        m_root->endAppearanceTransition();
}

}
