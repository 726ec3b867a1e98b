/*
 * Implements the one-line field's editing. The responder hooks ask the delegate before focus or
 * blur, then tell it and send editing-begin and editing-end events. The test-driving methods feed
 * each change through replace, which asks the delegate and sends editing-changed. A whole-text
 * selection lasts until the next accepted change, a clear or the loss of focus.
 */
#include "kit/ui/text_field.h"

namespace kit::ui {

// Counts one per UTF-8 lead byte and one more per four-byte lead, so a two-byte character counts 1
// and a four-byte character counts 2.
long long utf16Length(std::string_view text)
{
    long long length = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++length; // a lead byte or a stray continuation byte
        if ((c & 0xF8) == 0xF0)
            ++length; // four-byte sequences are surrogate pairs
    }
    return length;
}

bool TextField::canBecomeFirstResponder() const
{
    return isEnabled();
}

bool TextField::canResignFirstResponder() const
{
    auto d = delegate();
    // A delegate that gives no answer allows ending; const_cast is needed because the delegate
    // takes a non-const field.
    return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this)).value_or(true);
}

bool TextField::becomeFirstResponder()
{
    // Already focused answers true without asking the delegate again.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // Holds a shared reference so the field stays alive through the delegate call even if that
    // call drops other references to it.
    auto self = sharedAs<TextField>();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this).value_or(true))
        return false;
    return Control::becomeFirstResponder();
}

void TextField::didBecomeFirstResponder()
{
    m_editing = true;
    if (auto d = delegate())
        d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
}

void TextField::didResignFirstResponder()
{
    m_editing = false;
    m_allSelected = false;
    auto self = sharedAs<TextField>();
    if (auto d = delegate())
        d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
}

bool TextField::focus()
{
    if (!acceptsTouches())
        return false;
    return becomeFirstResponder();
}

void TextField::replace(TextRange range, const std::string& replacement)
{
    if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, range, replacement).value_or(true))
        return;
    // A range equal to the whole text's UTF-16 length replaces it; a refused change above leaves
    // text and selection as they were and sends no event.
    if (range.location == 0 && range.length == utf16Length(m_text))
        m_text = replacement;
    else
        m_text += replacement; // typing only ever appends or replaces everything
    m_allSelected = false;
    sendActionsForControlEvents(ControlEvent::EditingChanged);
}

void TextField::typeText(std::string_view text)
{
    if (!isFirstResponder() && !focus())
        return;
    auto self = sharedAs<TextField>();
    std::size_t i = 0;
    // isFirstResponder is checked before each character, because a delegate or action may end
    // editing midway, and the rest of the text is then dropped.
    while (i < text.size() && isFirstResponder()) {
        std::size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        std::string character(text.substr(i, length));
        // Example: with xyz all selected, typing ab proposes {0,3} for a, giving a, then {1,0} for
        // b; if the first is refused the selection stays and the next character again proposes the
        // whole range.
        TextRange range = m_allSelected ? TextRange { 0, utf16Length(m_text) } : TextRange { utf16Length(m_text), 0 };
        replace(range, character);
        i += length;
    }
}

void TextField::pressReturn()
{
    if (!isFirstResponder())
        return;
    auto self = sharedAs<TextField>();
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this).value_or(true))
        return;
    // The field stays first responder; only the event is sent.
    sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
}

void TextField::clearText()
{
    auto self = sharedAs<TextField>();
    // Runs whether or not the field is focused, and sends EditingChanged even when the text was
    // already empty.
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this).value_or(true))
        return;
    m_text.clear();
    m_allSelected = false;
    sendActionsForControlEvents(ControlEvent::EditingChanged);
}

}
