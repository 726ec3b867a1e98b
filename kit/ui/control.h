#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/ui/view.h"

namespace kit::ui {

class Control;

// Control events, as bits.
namespace ControlEvent {
    constexpr unsigned TouchDown = 1u << 0;
    constexpr unsigned TouchUpInside = 1u << 6;
    constexpr unsigned TouchUpOutside = 1u << 7;
    constexpr unsigned TouchCancel = 1u << 8;
    constexpr unsigned ValueChanged = 1u << 12;
    constexpr unsigned EditingDidBegin = 1u << 16;
    constexpr unsigned EditingChanged = 1u << 17;
    constexpr unsigned EditingDidEnd = 1u << 18;
    constexpr unsigned EditingDidEndOnExit = 1u << 19;
    constexpr unsigned AllEvents = 0xFFFFFFFFu;
}

// Control states, as bits; Normal is none of them.
namespace ControlState {
    constexpr unsigned Normal = 0;
    constexpr unsigned Highlighted = 1u << 0;
    constexpr unsigned Disabled = 1u << 1;
    constexpr unsigned Selected = 1u << 2;
}

// A view that sends actions for events. Targets are weak and get the action by name
// (Object::perform with the control as argument); an action without a target goes up the
// responder chain to the first object that answers it.
class Control : public View {
public:
    using Handler = std::function<void(const std::shared_ptr<Control>& sender)>;

    std::string className() const override { return "Control"; }

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { m_enabled = enabled; stateChanged(); }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; stateChanged(); }
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; stateChanged(); }
    // ControlState bits.
    unsigned state() const;

    void addTarget(const std::shared_ptr<Object>& target, std::string action, unsigned events);
    void removeTarget(const std::shared_ptr<Object>& target, std::string_view action, unsigned events);
    // A closure; keep it from owning the control's owner (capture weak pointers).
    void addHandler(unsigned events, Handler handler);
    // Names of the actions wired to `target` for any of `events`.
    std::vector<std::string> actionsForTarget(const std::shared_ptr<Object>& target, unsigned events) const;

    void sendActionsForControlEvents(unsigned events);

    // Enabled, visible (itself and its ancestors) and taking touches along the whole chain.
    bool acceptsTouches() const;
    // A finger's tap, as a test drives it: touch down, then touch up inside. Nothing is sent
    // when the control does not accept touches. Answers whether it was sent.
    virtual bool tap();

protected:
    virtual void stateChanged() { }

private:
    struct Wire {
        bool hasTarget { false };
        std::weak_ptr<Object> target;
        std::string action;
        Handler handler;
        unsigned events { 0 };
    };

    std::vector<Wire> m_wires;
    bool m_enabled { true };
    bool m_selected { false };
    bool m_highlighted { false };
};

}
