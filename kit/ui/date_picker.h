/*
 * Declares a date picker control that keeps its date between an optional minimum and maximum.
 * setDate and the bound setters clamp without sending anything. pick also needs acceptsTouches and
 * sends ValueChanged.
 */
#pragma once

#include <optional>

#include "kit/foundation/value.h"
#include "kit/ui/control.h"

namespace kit::ui {

// Picks a date within optional bounds.
class DatePicker : public Control {
public:
    enum class Mode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

    static std::shared_ptr<DatePicker> create(Rect frame = {}) { return makeView<DatePicker>(frame); }

    std::string className() const override { return "DatePicker"; }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    kit::Date date() const { return m_date; }
    // Kept within the bounds, as the wheel is. Sends nothing.
    void setDate(kit::Date date, bool animated = false)
    {
        (void)animated;
        m_date = clamped(date);
    }
    std::optional<kit::Date> minimumDate() const { return m_minimum; }
    // Changing a bound re-clamps the current date at once, and no action is sent.
    void setMinimumDate(std::optional<kit::Date> date) { m_minimum = date; m_date = clamped(m_date); }
    std::optional<kit::Date> maximumDate() const { return m_maximum; }
    void setMaximumDate(std::optional<kit::Date> date) { m_maximum = date; m_date = clamped(m_date); }

    // A finger turning the wheels to `date`: sends value-changed.
    bool pick(kit::Date date)
    {
        if (!acceptsTouches())
            return false;
        // Keeps the picker alive while its actions run.
        auto self = sharedAs<DatePicker>();
        m_date = clamped(date);
        sendActionsForControlEvents(ControlEvent::ValueChanged);
        return true;
    }

private:
    kit::Date clamped(kit::Date date) const
    {
        // The minimum is applied first, so crossed bounds resolve to the maximum. Writing dates as
        // numbers, minimum 10, maximum 5 and date 7 give 10 and then 5.
        if (m_minimum && date < *m_minimum)
            date = *m_minimum;
        if (m_maximum && date > *m_maximum)
            date = *m_maximum;
        return date;
    }

    Mode m_mode { Mode::DateAndTime };
    kit::Date m_date;
    std::optional<kit::Date> m_minimum;
    std::optional<kit::Date> m_maximum;
};

}
