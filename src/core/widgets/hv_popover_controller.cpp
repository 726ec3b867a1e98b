/*
 * Keeps one process-wide HVPopoverController in a slot guarded by a mutex, and forwards each
 * instance method to the platform popover that the instance owns. popoverController() makes the
 * instance lazily under the lock. Clear() swaps a fresh instance into the slot and only then,
 * outside the lock, takes the delegate away from the previous one. The Passkey constructor keeps
 * instances from being made outside the class's own members.
 */
#include "core/widgets/hv_popover_controller.h"

#include <mutex>

#include "kit/ui/popover.h"

namespace {

std::mutex g_slotMutex; // guards the shared slot
std::shared_ptr<HVPopoverController>& sharedSlot()
{
    // The pointer is allocated once and never deleted, so a call made during static destruction at
    // exit still finds a live slot.
    static auto* slot = new std::shared_ptr<HVPopoverController>(); // never destroyed, like the instance
    return *slot;
}

}

HVPopoverController::HVPopoverController(Passkey)
    : m_popover(kit::ui::Popover::create(nullptr))
{
}

std::shared_ptr<HVPopoverController> HVPopoverController::popoverController()
{
    // Held across the check and the creation, so two threads calling first at the same moment do
    // not each make an instance.
    std::lock_guard lock(g_slotMutex);
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<HVPopoverController>(Passkey {});
    return slot;
}

void HVPopoverController::Clear()
{
    // The previous instance is moved out under the lock. It is destroyed at the end of this
    // function only if no caller still holds it.
    std::shared_ptr<HVPopoverController> previous;
    {
        std::lock_guard lock(g_slotMutex);
        auto& slot = sharedSlot();
        previous = std::move(slot);
        slot = std::make_shared<HVPopoverController>(Passkey {});
    }
    // The delegate is cleared after the lock is released, so the platform call never runs while
    // the slot mutex is held.
    if (previous)
        previous->setDelegate({});
}

void HVPopoverController::setPopoverContentSize(kit::Size size, bool animated)
{
    m_popover->setPopoverContentSize(size, animated);
}

kit::Size HVPopoverController::popoverContentSize() const
{
    return m_popover->popoverContentSize();
}

void HVPopoverController::popViewController(const std::shared_ptr<kit::ui::ViewController>& controller, kit::Rect rect,
    const std::shared_ptr<kit::ui::View>& view, unsigned permittedArrowDirections, bool animated)
{
    // The content is set before presenting, so the popover opens showing the new controller.
    m_popover->setContentViewController(controller);
    m_popover->presentFromRect(rect, view, permittedArrowDirections, animated);
}

void HVPopoverController::dismissPopoverAnimated(bool animated)
{
    m_popover->dismiss(animated);
}

bool HVPopoverController::isPopoverVisible() const
{
    return m_popover->isVisible();
}

std::shared_ptr<kit::ui::ViewController> HVPopoverController::contentViewController() const
{
    return m_popover->contentViewController();
}

void HVPopoverController::setDelegate(std::weak_ptr<kit::ui::PopoverDelegate> delegate)
{
    m_popover->setDelegate(std::move(delegate));
}

std::shared_ptr<kit::ui::PopoverDelegate> HVPopoverController::delegate() const
{
    return m_popover->delegate();
}
