/*
 * Keeps the process's single first responder in a weak slot and shows or hides a simulated
 * keyboard after each change of holder. Becoming first responder asks the current holder to resign
 * before taking the slot, and resigning clears the slot. Every path that succeeds ends in
 * updateKeyboard, which posts a will-show or will-hide notice only when the wanted state differs
 * from the last one.
 */
#include "kit/ui/responder.h"

#include "kit/foundation/notification_center.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/screen.h"
#include "kit/ui/ui_thread.h"

namespace kit::ui {

namespace {

std::weak_ptr<Responder>& firstResponderSlot()
{
    // Allocated once and never freed, so the slot stays usable while other statics are being
    // destroyed.
    static auto* slot = new std::weak_ptr<Responder>();
    return *slot;
}

struct KeyboardState {
    bool shown { false };
    int switching { 0 }; // inside becomeFirstResponder: the old responder's resignation is not final
};

KeyboardState& keyboard()
{
    static auto* state = new KeyboardState();
    return *state;
}

void updateKeyboard()
{
    auto& state = keyboard();
    // During a switch the old holder's resignation would post a hide followed at once by a show.
    // Only the new holder's call posts the net change.
    if (state.switching > 0)
        return;
    auto responder = firstResponderSlot().lock();
    bool wanted = responder && responder->showsKeyboard();
    if (wanted == state.shown)
        return;
    state.shown = wanted;
    Dict info { { kKeyboardAnimationDurationKey, 0.25 }, { kKeyboardFrameEndKey, Keyboard::frame() } };
    NotificationCenter::defaultCenter().post(wanted ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, {}, info);
}

}

bool Keyboard::isShown()
{
    return keyboard().shown;
}

Rect Keyboard::frame()
{
    Rect screen = Screen::main().bounds();
    // A screen wider than it is tall gets a 352-point keyboard, otherwise 264. The landscape 1024
    // × 768 screen gives (0, 416, 1024, 352).
    double height = screen.width() > screen.height() ? 352 : 264;
    return Rect(0, screen.height() - height, screen.width(), height);
}

std::shared_ptr<Responder> Responder::currentFirstResponder()
{
    return firstResponderSlot().lock();
}

bool Responder::isFirstResponder() const
{
    return currentFirstResponder().get() == this;
}

bool Responder::becomeFirstResponder()
{
    assertMainThread();
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // A strong reference keeps this object alive through the callbacks below, even if they drop
    // its other owners.
    auto self = sharedAs<Responder>();
    ++keyboard().switching;
    auto current = currentFirstResponder();
    // Having no current holder counts as a successful resignation.
    bool resigned = !current || current->resignFirstResponder();
    --keyboard().switching;
    if (!resigned)
        return false;
    firstResponderSlot() = self;
    didBecomeFirstResponder();
    updateKeyboard();
    return true;
}

bool Responder::resignFirstResponder()
{
    assertMainThread();
    if (!isFirstResponder())
        return true;
    if (!canResignFirstResponder())
        return false;
    auto self = sharedAs<Responder>();
    firstResponderSlot().reset();
    didResignFirstResponder();
    updateKeyboard();
    return true;
}

void Responder::forceResignFirstResponder()
{
    if (!isFirstResponder())
        return;
    auto self = sharedAs<Responder>();
    firstResponderSlot().reset();
    didResignFirstResponder();
    updateKeyboard();
}

}
