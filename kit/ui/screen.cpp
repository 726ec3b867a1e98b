/*
 * Holds the one simulated screen's device and interface orientations and carries out rotation. A
 * device orientation maps to an interface orientation, and the key window's root controller may
 * refuse it. Every shown controller then gets will-rotate, will-animate and did-rotate around the
 * change of bounds.
 */
#include "kit/ui/screen.h"

#include <functional>
#include <vector>

#include "kit/ui/application.h"
#include "kit/ui/popover.h"
#include "kit/ui/ui_thread.h"
#include "kit/ui/window.h"

namespace kit::ui {

Screen& Screen::main()
{
    static auto* screen = new Screen();
    return *screen;
}

Rect Screen::bounds() const
{
    // The width is 1024 only when the interface is landscape.
    return isLandscape(m_interface) ? Rect(0, 0, 1024, 768) : Rect(0, 0, 768, 1024);
}

namespace {

// Every controller shown now under `root`: itself, the children it shows, what it presents.
void collectShown(const std::shared_ptr<ViewController>& root, std::vector<std::shared_ptr<ViewController>>& out)
{
    if (!root)
        return;
    out.push_back(root);
    for (auto& child : root->shownChildren())
        collectShown(child, out);
    collectShown(root->presentedViewController(), out);
}

}

void Screen::rotate(DeviceOrientation orientation, double duration)
{
    assertMainThread();
    m_device = orientation;
    InterfaceOrientation target;
    switch (orientation) {
    case DeviceOrientation::Portrait: target = InterfaceOrientation::Portrait; break;
    case DeviceOrientation::PortraitUpsideDown: target = InterfaceOrientation::PortraitUpsideDown; break;
    // The two landscape orientations are crossed: device left maps to interface right and the
    // reverse, matching the defaults.
    case DeviceOrientation::LandscapeLeft: target = InterfaceOrientation::LandscapeRight; break;
    case DeviceOrientation::LandscapeRight: target = InterfaceOrientation::LandscapeLeft; break;
    // Other device orientations are recorded in m_device but leave the interface untouched.
    default: return;
    }
    if (target == m_interface)
        return;
    auto window = Application::shared().keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    // A missing root never refuses. A root that declines autorotation, or whose mask lacks the
    // target, stops the turn after the device orientation has already been stored.
    if (root && (!root->shouldAutorotate() || !(root->supportedInterfaceOrientations() & maskOf(target))))
        return;

    std::vector<std::shared_ptr<ViewController>> shown;
    collectShown(root, shown);
    // A popover's content lies over the root's views, outside its tree, and turns with it.
    for (auto& popover : Popover::visiblePopovers())
        collectShown(popover->contentViewController(), shown);
    // Saved for did-rotate, since m_interface changes below.
    auto from = m_interface;
    for (auto& controller : shown)
        controller->willRotateToInterfaceOrientation(target, duration);
    // Set before the window is resized so that bounds() already answers the new size.
    m_interface = target;
    if (window) {
        window->setFrame(bounds());
        if (root)
            root->view()->setFrame(window->bounds());
    }
    // Each phase reaches every controller before the next phase starts.
    for (auto& controller : shown)
        controller->willAnimateRotationToInterfaceOrientation(target, duration);
    for (auto& controller : shown)
        controller->layoutViewIfNeeded();
    for (auto& controller : shown)
        controller->didRotateFromInterfaceOrientation(from);
}

}
