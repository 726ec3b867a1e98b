#pragma once

#include <optional>
#include <string>

#include "kit/ui/control.h"
#include "kit/ui/font.h"
#include "kit/ui/label.h"

namespace kit::ui {

class TextField;

// A range of text counted in UTF-16 units, as the program counts text.
struct TextRange {
    long long location { 0 };
    long long length { 0 };
    bool operator==(const TextRange&) const = default;
};

// Questions answer nullopt when the delegate does not ask them (the field then allows);
// notices answer whether they were handled.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual std::optional<bool> textFieldShouldBeginEditing(TextField&) { return std::nullopt; }
    virtual bool textFieldDidBeginEditing(TextField&) { return false; }
    virtual std::optional<bool> textFieldShouldEndEditing(TextField&) { return std::nullopt; }
    virtual bool textFieldDidEndEditing(TextField&) { return false; }
    virtual std::optional<bool> textFieldShouldChangeCharacters(TextField&, TextRange, const std::string&) { return std::nullopt; }
    virtual std::optional<bool> textFieldShouldClear(TextField&) { return std::nullopt; }
    virtual std::optional<bool> textFieldShouldReturn(TextField&) { return std::nullopt; }
};

// One line of editable text. Tests drive it with focus(), typeText(), pressReturn() and
// clearText(), which ask the delegate and send the editing events as typing would; setText()
// is the program's own change and sends nothing.
class TextField : public Control {
public:
    static std::shared_ptr<TextField> create(Rect frame = {}) { return makeView<TextField>(frame); }

    std::string className() const override { return "TextField"; }

    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); m_allSelected = false; }
    const Text& placeholder() const { return m_placeholder; }
    void setPlaceholder(Text placeholder) { m_placeholder = std::move(placeholder); }
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure) { m_secure = secure; }
    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    std::optional<Color> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<Color> color) { m_tintColor = color; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    int keyboardType() const { return m_keyboardType; }
    void setKeyboardType(int type) { m_keyboardType = type; }
    int returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(int type) { m_returnKeyType = type; }
    int clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(int mode) { m_clearButtonMode = mode; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { m_delegate = std::move(delegate); }

    bool isEditing() const { return m_editing; }
    bool canBecomeFirstResponder() const override;
    bool showsKeyboard() const override { return true; }
    bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    // The next typed text replaces all of it.
    void selectAll() { m_allSelected = true; }
    bool isAllSelected() const { return m_allSelected; }

    // Test driving. focus() makes it first responder (answers whether it did); typeText()
    // focuses and then enters the text one character at a time at the end (or over the
    // selection), each asked of the delegate and followed by editing-changed.
    bool focus();
    void typeText(std::string_view text);
    // The return key: asks the delegate, then sends editing-did-end-on-exit.
    void pressReturn();
    // The clear button.
    void clearText();

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    void replace(TextRange range, const std::string& replacement);

    std::string m_text;
    Text m_placeholder;
    bool m_secure { false };
    Font m_font { Font::system(17) };
    Color m_textColor { Color::black() };
    std::optional<Color> m_tintColor;
    TextAlignment m_alignment { TextAlignment::Natural };
    int m_keyboardType { 0 };
    int m_returnKeyType { 0 };
    int m_clearButtonMode { 0 };
    std::weak_ptr<TextFieldDelegate> m_delegate;
    bool m_editing { false };
    bool m_allSelected { false };
};

// The length of UTF-8 text in UTF-16 units.
long long utf16Length(std::string_view text);

}
