/*
 * A control that stores segment titles and a selected index, with −1 meaning none.
 * setSelectedSegmentIndex stores the index silently, while selectSegment acts as the user's choice
 * and sends value-changed.
 */
#pragma once

#include <string>
#include <vector>

#include "kit/ui/control.h"

namespace kit::ui {

// A row of titled segments, one selected (or none: -1).
class SegmentedControl : public Control {
public:
    static constexpr long long kNoSegment = -1;

    static std::shared_ptr<SegmentedControl> create(std::vector<std::string> titles, Rect frame = {})
    {
        auto control = makeView<SegmentedControl>(frame);
        control->m_titles = std::move(titles);
        return control;
    }

    std::string className() const override { return "SegmentedControl"; }

    long long numberOfSegments() const { return static_cast<long long>(m_titles.size()); }
    std::string titleForSegment(long long index) const
    {
        // An out-of-range index gives an empty title instead of failing.
        return index >= 0 && index < numberOfSegments() ? m_titles[static_cast<std::size_t>(index)] : std::string();
    }
    void setTitleForSegment(std::string title, long long index)
    {
        // Out-of-range indices are ignored without any notice.
        if (index >= 0 && index < numberOfSegments())
            m_titles[static_cast<std::size_t>(index)] = std::move(title);
    }
    void insertSegment(std::string title, long long index)
    {
        // The index is clamped to 0 through count, so −5 inserts first and 99 appends.
        index = std::clamp(index, 0LL, numberOfSegments());
        m_titles.insert(m_titles.begin() + index, std::move(title));
    }

    long long selectedSegmentIndex() const { return m_selected; }
    // The program's own change: sends nothing. Out of range selects none.
    void setSelectedSegmentIndex(long long index) { m_selected = index >= 0 && index < numberOfSegments() ? index : kNoSegment; }

    // A finger selecting a segment: sends value-changed when it accepts touches.
    bool selectSegment(long long index)
    {
        if (!acceptsTouches() || index < 0 || index >= numberOfSegments())
            return false;
        // Holds the control alive while its actions run, in case a target drops its last other
        // owner.
        auto self = sharedAs<SegmentedControl>();
        // Choosing the segment that is already selected still sends value-changed.
        m_selected = index;
        sendActionsForControlEvents(ControlEvent::ValueChanged);
        return true;
    }

private:
    std::vector<std::string> m_titles;
    long long m_selected { kNoSegment };
};

}
