/*
 * Lays out the label's text through layoutText and passes no wrap width for a one-line label.
 */
#include "kit/ui/label.h"

namespace kit::ui {

std::vector<std::string> Label::displayedLines() const
{
    if (!m_text)
        return {};
    double width = m_numberOfLines == 1 ? 0 : frame().width();
    return layoutText(*m_text, m_font, width, m_numberOfLines).lines;
}

Size Label::sizeThatFits(Size size) const
{
    // An empty or absent text sizes to zero without running a layout.
    if (!m_text || m_text->empty())
        return {};
    double width = m_numberOfLines == 1 ? 0 : size.width;
    return layoutText(*m_text, m_font, width, m_numberOfLines).size;
}

}
