#pragma once

#include <functional>
#include <memory>

#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"

namespace kit::ui {

// The root of a view tree. A window starts hidden; makeKeyAndVisible() shows it and makes it
// the application's key window. Its root controller's view fills it, and the root
// controller appears and disappears with the window.
class Window : public View {
public:
    static std::shared_ptr<Window> create(Rect frame);
    static std::shared_ptr<Window> create(); // the screen's bounds

    std::string className() const override { return "Window"; }
    void initWithFrame(Rect frame) override;

    std::shared_ptr<ViewController> rootViewController() const { return m_root; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);
    // The swap inside a transition of the window (recorded); `completion` runs after it.
    void setRootViewController(const std::shared_ptr<ViewController>& controller, double duration, unsigned transitionOptions,
        std::function<void(bool)> completion);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;
    double windowLevel() const { return m_level; }
    void setWindowLevel(double level) { m_level = level; }

private:
    std::shared_ptr<ViewController> m_root;
    double m_level { 0 };
};

}
