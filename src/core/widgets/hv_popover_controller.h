#pragma once

#include <memory>
#include <string>

#include "kit/foundation/geometry.h"
#include "kit/foundation/object.h"

namespace kit::ui {
class Popover;
class PopoverDelegate;
class View;
class ViewController;
}

// The one popover of the process: every pop-over of the client is shown in it, so that at
// most one is on screen at a time. A caller dismisses the current one, calls Clear(), gives the
// fresh shared instance its content size and presents it with popViewController().
class HVPopoverController final : public kit::Object {
    struct Passkey {};

public:
    // The shared instance, made on first use, with no content.
    static std::shared_ptr<HVPopoverController> popoverController();
    // Drops the shared instance (after taking its delegate away) and puts a fresh one in its
    // place. Whoever still holds the previous one keeps it alive.
    static void Clear();
    // Asking for a new instance, or for a copy, gives the shared one.
    static std::shared_ptr<HVPopoverController> create() { return popoverController(); }
    std::shared_ptr<HVPopoverController> copy() { return popoverController(); }
    std::shared_ptr<HVPopoverController> mutableCopy() { return popoverController(); }

    explicit HVPopoverController(Passkey);
    HVPopoverController(const HVPopoverController&) = delete;
    HVPopoverController& operator=(const HVPopoverController&) = delete;

    std::string className() const override { return "HVPopoverController"; }

    void setPopoverContentSize(kit::Size size, bool animated);
    kit::Size popoverContentSize() const;
    // Makes `controller` the content and presents the popover from `rect` of `view`.
    void popViewController(const std::shared_ptr<kit::ui::ViewController>& controller, kit::Rect rect,
        const std::shared_ptr<kit::ui::View>& view, unsigned permittedArrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const;
    std::shared_ptr<kit::ui::ViewController> contentViewController() const;
    void setDelegate(std::weak_ptr<kit::ui::PopoverDelegate> delegate);
    std::shared_ptr<kit::ui::PopoverDelegate> delegate() const;

    // The platform popover it drives.
    const std::shared_ptr<kit::ui::Popover>& popover() const { return m_popover; }

private:
    std::shared_ptr<kit::ui::Popover> m_popover;
};
