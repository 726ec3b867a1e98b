/*
 * Implements the text view's editing: delegate questions gate focus and blur, the responder hooks
 * set the editing flag and tell the delegate without sending control events, and typeText appends
 * characters one at a time.
 */
#include "kit/ui/text_view.h"

#include "kit/ui/gesture_recognizer.h"

namespace kit::ui {

bool TextView::canResignFirstResponder() const
{
    auto d = delegate();
    return !d || d->textViewShouldEndEditing(const_cast<TextView&>(*this)).value_or(true);
}

bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    auto self = sharedAs<TextView>();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this).value_or(true))
        return false;
    return View::becomeFirstResponder();
}

void TextView::didBecomeFirstResponder()
{
    m_editing = true;
    if (auto d = delegate())
        d->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder()
{
    m_editing = false;
    auto self = sharedAs<TextView>();
    if (auto d = delegate())
        d->textViewDidEndEditing(*this);
}

bool TextView::focus()
{
    // A finger reaches the text only when it and its ancestors show and take touches.
    if (touchTarget(sharedAs<View>()).get() != this)
        return false;
    return becomeFirstResponder();
}

void TextView::typeText(std::string_view text)
{
    if (!isFirstResponder() && !focus())
        return;
    auto self = sharedAs<TextView>();
    std::size_t i = 0;
    while (i < text.size() && isFirstResponder()) {
        std::size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        std::string character(text.substr(i, length));
        // The index moves on before the delegate is asked, so a refused character is skipped and
        // the loop carries on with the next one.
        i += length;
        auto d = delegate();
        // Each change is proposed as an insertion at the end, counted in UTF-16 units, and
        // textViewDidChange follows each accepted character.
        if (d && !d->textViewShouldChangeText(*this, TextRange { utf16Length(m_text), 0 }, character).value_or(true))
            continue;
        m_text += character;
        if (d)
            d->textViewDidChange(*this);
    }
}

}
