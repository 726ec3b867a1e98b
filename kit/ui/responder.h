#pragma once

#include <memory>

#include "kit/foundation/object.h"

namespace kit::ui {

// Base of views and controllers: the chain that events and editing follow, and the one
// first responder (the control that edits text) of the process.
class Responder : public Object {
public:
    std::string className() const override { return "Responder"; }

    // The next object up the chain: a view's owning controller or else its superview; a
    // controller's view's superview or else its parent or presenting controller.
    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Asks the current first responder to resign first; false when either one refuses.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // A text input: the keyboard shows while it is first responder.
    virtual bool showsKeyboard() const { return false; }

    static std::shared_ptr<Responder> currentFirstResponder();

protected:
    // Told when this object gains or loses first-responder status.
    virtual void didBecomeFirstResponder() { }
    virtual void didResignFirstResponder() { }
    // Drops first-responder status without asking (a forced end of editing).
    void forceResignFirstResponder();
};

}
