/*
 * An on/off control with an optional tint. Only tap, and only while touches are accepted, reports
 * its change to targets.
 */
#pragma once

#include "kit/ui/control.h"

namespace kit::ui {

// An on/off switch. A tap flips it and sends value-changed; setOn() sends nothing.
class Switch : public Control {
public:
    static std::shared_ptr<Switch> create(Rect frame = {}) { return makeView<Switch>(frame); }

    std::string className() const override { return "Switch"; }

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false)
    {
        (void)animated;
        m_on = on;
    }
    std::optional<Color> onTintColor() const { return m_onTintColor; }
    void setOnTintColor(std::optional<Color> color) { m_onTintColor = color; }

    bool tap() override
    {
        if (!acceptsTouches())
            return false;
        // Keeps the switch alive while its actions run, even if they drop its last other owner.
        auto self = sharedAs<Switch>();
        m_on = !m_on;
        sendActionsForControlEvents(ControlEvent::ValueChanged);
        return true;
    }

private:
    bool m_on { false };
    std::optional<Color> m_onTintColor;
};

}
