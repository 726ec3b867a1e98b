#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/ui/font.h"
#include "kit/ui/label.h"
#include "kit/ui/text_field.h"
#include "kit/ui/view.h"

namespace kit::ui {

class TextView;

// Questions answer nullopt when the delegate does not ask them (the view then allows);
// notices answer whether they were handled.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual std::optional<bool> textViewShouldBeginEditing(TextView&) { return std::nullopt; }
    virtual bool textViewDidBeginEditing(TextView&) { return false; }
    virtual std::optional<bool> textViewShouldEndEditing(TextView&) { return std::nullopt; }
    virtual bool textViewDidEndEditing(TextView&) { return false; }
    // Asked before each typed character; a return key types "\n".
    virtual std::optional<bool> textViewShouldChangeText(TextView&, TextRange, const std::string&) { return std::nullopt; }
    virtual bool textViewDidChange(TextView&) { return false; }
};

// Multi-line text, editable or not. Tests drive it with focus() and typeText(), which ask the
// delegate and tell it of each change as typing would; setText() is the program's own change
// and tells nothing.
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

    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { m_delegate = std::move(delegate); }

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool showsKeyboard() const override { return m_editable; }
    bool isEditing() const { return m_editing; }

    // Test driving. focus() makes it first responder when it is editable, visible and takes
    // touches (answers whether it is); typeText() focuses and then appends the text one
    // character at a time, each asked of the delegate and followed by did-change.
    bool focus();
    void typeText(std::string_view text);

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    std::string m_text;
    Font m_font { Font::system(12) };
    Color m_textColor { Color::black() };
    TextAlignment m_alignment { TextAlignment::Natural };
    bool m_editable { true };
    bool m_selectable { true };
    bool m_editing { false };
    std::weak_ptr<TextViewDelegate> m_delegate;
};

}
