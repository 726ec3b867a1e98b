#pragma once

#include "kit/foundation/geometry.h"

namespace kit::ui {

// Posted on the default notification centre when the on-screen keyboard is about to show (a
// text input became first responder with no keyboard up) or hide (no text input is first
// responder any more). Focus moving from one text input to another posts nothing. The
// user info holds the animation duration (seconds) and the keyboard's end frame (a Rect, in
// screen coordinates).
inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardAnimationDurationKey = "KeyboardAnimationDuration";
inline constexpr const char* kKeyboardFrameEndKey = "KeyboardFrameEnd";

class Keyboard {
public:
    static bool isShown();
    // Where the keyboard lies when shown, for the screen's orientation.
    static Rect frame();
};

}
