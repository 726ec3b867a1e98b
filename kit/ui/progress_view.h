/*
 * A view that stores a progress fraction kept within 0 to 1 and two optional tint colours. Setting
 * them only changes these stored values.
 */
#pragma once

#include <optional>

#include "kit/ui/view.h"

namespace kit::ui {

// A bar showing progress from 0 to 1.
class ProgressView : public View {
public:
    static std::shared_ptr<ProgressView> create(Rect frame = {}) { return makeView<ProgressView>(frame); }

    std::string className() const override { return "ProgressView"; }

    double progress() const { return m_progress; }
    void setProgress(double progress, bool animated = false)
    {
        (void)animated;
        // Out-of-range values are pinned to the ends: −0.2 stores 0, 1.7 stores 1, and 0.4 stays
        // 0.4.
        m_progress = progress < 0 ? 0 : progress > 1 ? 1 : progress;
    }
    std::optional<Color> progressTintColor() const { return m_progressTint; }
    void setProgressTintColor(std::optional<Color> color) { m_progressTint = color; }
    std::optional<Color> trackTintColor() const { return m_trackTint; }
    void setTrackTintColor(std::optional<Color> color) { m_trackTint = color; }

private:
    double m_progress { 0 };
    std::optional<Color> m_progressTint;
    std::optional<Color> m_trackTint;
};

}
