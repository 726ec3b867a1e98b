/*
 * Implements the control's state bits, the wiring of target-actions and closures to event bits,
 * and their delivery. All wires live in m_wires; sending walks a copy, so actions may add or
 * remove wires while it runs. tap drives the touch-down and touch-up-inside pair.
 */
#include "kit/ui/control.h"

#include <algorithm>

#include "kit/ui/ui_thread.h"

namespace kit::ui {

unsigned Control::state() const
{
    unsigned state = ControlState::Normal;
    if (m_highlighted)
        state |= ControlState::Highlighted;
    if (!m_enabled)
        state |= ControlState::Disabled;
    if (m_selected)
        state |= ControlState::Selected;
    return state;
}

void Control::addTarget(const std::shared_ptr<Object>& target, std::string action, unsigned events)
{
    for (auto& wire : m_wires) {
        // A wire with the same target and action gains the new event bits instead of becoming a
        // second entry, and closures never merge. An expired target no longer matches a live one.
        if (wire.hasTarget == (target != nullptr) && wire.target.lock() == target && wire.action == action && !wire.handler) {
            wire.events |= events;
            return;
        }
    }
    m_wires.push_back({ target != nullptr, target, std::move(action), {}, events });
}

void Control::removeTarget(const std::shared_ptr<Object>& target, std::string_view action, unsigned events)
{
    for (auto& wire : m_wires) {
        // A null target matches every target and an empty action matches every action; closure
        // wires are skipped.
        if (wire.handler || (target && wire.target.lock() != target) || (!action.empty() && wire.action != action))
            continue;
        wire.events &= ~events;
    }
    // Any wire left with no event bits is dropped, including closures and wires that were added
    // with zero events.
    m_wires.erase(std::remove_if(m_wires.begin(), m_wires.end(), [](const Wire& w) { return w.events == 0; }), m_wires.end());
}

void Control::addHandler(unsigned events, Handler handler)
{
    m_wires.push_back({ false, {}, {}, std::move(handler), events });
}

std::vector<std::string> Control::actionsForTarget(const std::shared_ptr<Object>& target, unsigned events) const
{
    std::vector<std::string> actions;
    for (auto& wire : m_wires) {
        // A null target also matches wires whose target has expired, since lock() then yields
        // null.
        if (!wire.handler && (wire.events & events) && wire.target.lock() == target)
            actions.push_back(wire.action);
    }
    return actions;
}

void Control::sendActionsForControlEvents(unsigned events)
{
    assertMainThread();
    auto self = sharedAs<Control>(); // an action may release the control's owner
    auto wires = m_wires;            // and may rewire the control
    for (auto& wire : wires) {
        if (!(wire.events & events))
            continue;
        if (wire.handler) {
            wire.handler(self);
            continue;
        }
        std::shared_ptr<Object> target;
        if (wire.hasTarget) {
            target = wire.target.lock();
        } else {
            // The search starts at nextResponder, so the control itself is never chosen.
            for (auto responder = nextResponder(); responder; responder = responder->nextResponder()) {
                if (responder->respondsTo(wire.action)) {
                    target = responder;
                    break;
                }
            }
        }
        // An expired weak target leaves target null, and the wire then sends nothing.
        if (target)
            target->perform(wire.action, Value(std::shared_ptr<Object>(self)));
    }
}

bool Control::acceptsTouches() const
{
    if (!m_enabled)
        return false;
    for (auto view = sharedAs<View>(); view; view = view->superview()) {
        // Touches are blocked by any view in the chain that is hidden, has alpha under 0.01 or
        // takes no touches.
        if (view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled())
            return false;
    }
    return true;
}

bool Control::tap()
{
    if (!acceptsTouches())
        return false;
    auto self = sharedAs<Control>();
    // Each setHighlighted calls stateChanged, so a Button shows its highlighted content during
    // TouchDown and its normal content again for TouchUpInside.
    setHighlighted(true);
    sendActionsForControlEvents(ControlEvent::TouchDown);
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchUpInside);
    return true;
}

}
