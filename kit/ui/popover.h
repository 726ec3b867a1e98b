#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/foundation/object.h"
#include "kit/ui/view_controller.h"

namespace kit::ui {

class Popover;

namespace PopoverArrowDirection {
    constexpr unsigned Up = 1u << 0;
    constexpr unsigned Down = 1u << 1;
    constexpr unsigned Left = 1u << 2;
    constexpr unsigned Right = 1u << 3;
    constexpr unsigned Any = Up | Down | Left | Right;
}

// Told only when the user dismisses the popover (a tap outside it), never when the program does.
class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual std::optional<bool> popoverShouldDismiss(Popover&) { return std::nullopt; }
    virtual bool popoverDidDismiss(Popover&) { return false; }
};

// Shows a controller's view next to a rectangle of another view, in that view's window.
// While shown, the popover is kept alive (the platform's popovers must be held by the
// program; here an unheld shown popover stays until dismissed instead of breaking).
class Popover final : public Object {
public:
    static std::shared_ptr<Popover> create(const std::shared_ptr<ViewController>& content);

    std::string className() const override { return "Popover"; }

    std::shared_ptr<ViewController> contentViewController() const { return m_content; }
    void setContentViewController(const std::shared_ptr<ViewController>& content, bool animated = false);
    // The content's preferred size until one is set; 320 × 480 when neither is.
    Size popoverContentSize() const;
    void setPopoverContentSize(Size size, bool animated = false);

    std::shared_ptr<PopoverDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PopoverDelegate> delegate) { m_delegate = std::move(delegate); }

    // `rect` is in `view`'s coordinates; the popover lies on the side the first permitted
    // arrow points from (below the rectangle for Up, to its right for Left ...).
    void presentFromRect(Rect rect, const std::shared_ptr<View>& view, unsigned permittedArrowDirections, bool animated);
    void dismiss(bool animated);
    bool isVisible() const { return m_visible; }

    Rect presentingRect() const { return m_rect; }
    std::shared_ptr<View> presentingView() const { return m_view.lock(); }
    unsigned permittedArrowDirections() const { return m_arrows; }
    // Where the content lies, in window coordinates.
    Rect frameInWindow() const { return m_frame; }

    // A tap outside the popover: asks the delegate, dismisses, tells the delegate.
    // Answers whether it was dismissed.
    bool tapOutside();

    static std::vector<std::shared_ptr<Popover>> visiblePopovers();

    Popover() = default; // use create()

private:
    void place();

    std::shared_ptr<ViewController> m_content;
    std::optional<Size> m_size;
    std::weak_ptr<PopoverDelegate> m_delegate;
    bool m_visible { false };
    Rect m_rect;
    std::weak_ptr<View> m_view;
    unsigned m_arrows { 0 };
    Rect m_frame;
};

}
