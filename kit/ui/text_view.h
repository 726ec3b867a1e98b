#pragma once

#include "kit/ui/font.h"
#include "kit/ui/label.h"
#include "kit/ui/view.h"

namespace kit::ui {

// Multi-line text, editable or not.
class TextView : public View {
public:
    static std::shared_ptr<TextView> create(Rect frame = {}) { return makeView<TextView>(frame); }

    std::string className() const override { return "TextView"; }

    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }
    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool showsKeyboard() const override { return m_editable; }

private:
    std::string m_text;
    Font m_font { Font::system(12) };
    Color m_textColor { Color::black() };
    TextAlignment m_alignment { TextAlignment::Natural };
    bool m_editable { true };
    bool m_selectable { true };
};

}
