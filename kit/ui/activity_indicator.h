/*
 * A headless spinner view that keeps only its style, an animating flag and whether stopping hides
 * it; starting and stopping change the hidden state only while hidesWhenStopped is on.
 */
#pragma once

#include "kit/ui/view.h"

namespace kit::ui {

// A spinner. With hidesWhenStopped (the default) it is hidden whenever it is not animating.
class ActivityIndicator : public View {
public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };

    static std::shared_ptr<ActivityIndicator> create(Style style = Style::White, Rect frame = {})
    {
        auto view = makeView<ActivityIndicator>(frame);
        view->m_style = style;
        return view;
    }

    std::string className() const override { return "ActivityIndicator"; }
    void initWithFrame(Rect frame) override
    {
        View::initWithFrame(frame);
        // A new indicator is not animating, so it starts out hidden.
        setHidden(true);
    }

    Style style() const { return m_style; }
    void setStyle(Style style) { m_style = style; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides)
    {
        // Turning the option off leaves the current hidden state as it is; only turning it on
        // while stopped hides the view.
        m_hidesWhenStopped = hides;
        if (hides && !m_animating)
            setHidden(true);
    }
    void startAnimating()
    {
        m_animating = true;
        if (m_hidesWhenStopped)
            setHidden(false);
    }
    void stopAnimating()
    {
        m_animating = false;
        if (m_hidesWhenStopped)
            setHidden(true);
    }
    bool isAnimating() const { return m_animating; }

private:
    Style m_style { Style::White };
    bool m_hidesWhenStopped { true };
    bool m_animating { false };
};

}
