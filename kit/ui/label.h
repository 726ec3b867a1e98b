#pragma once

#include "kit/foundation/value.h"
#include "kit/ui/font.h"
#include "kit/ui/text_layout.h"
#include "kit/ui/view.h"

namespace kit::ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

// Read-only text. Its size follows the fixed text metrics of Font.
class Label : public View {
public:
    // Text takes no touches: a touch on a label goes to the view under it (a button, a row).
    Label() { setUserInteractionEnabled(false); }
    static std::shared_ptr<Label> create(Rect frame = {}) { return makeView<Label>(frame); }

    std::string className() const override { return "Label"; }

    const Text& text() const { return m_text; }
    void setText(Text text) { m_text = std::move(text); setNeedsDisplay(); }
    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    // 0 = as many as the text needs.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines) { m_numberOfLines = lines; }
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode) { m_lineBreakMode = mode; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjustsFontSize = adjusts; }

    // The lines the text shows at the label's width (a one-line label does not wrap).
    std::vector<std::string> displayedLines() const;
    // The text's size within `size` (width wraps when numberOfLines != 1).
    Size sizeThatFits(Size size) const override;

private:
    Text m_text;
    Font m_font { Font::system(17) };
    Color m_textColor { Color::black() };
    TextAlignment m_alignment { TextAlignment::Natural };
    int m_numberOfLines { 1 };
    LineBreakMode m_lineBreakMode { LineBreakMode::TruncateTail };
    bool m_highlighted { false };
    bool m_adjustsFontSize { false };
};

}
