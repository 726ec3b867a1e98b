#include "kit/ui/responder.h"

#include "kit/ui/ui_thread.h"

namespace kit::ui {

namespace {

std::weak_ptr<Responder>& firstResponderSlot()
{
    static auto* slot = new std::weak_ptr<Responder>();
    return *slot;
}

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
    if (auto current = currentFirstResponder(); current && !current->resignFirstResponder())
        return false;
    firstResponderSlot() = sharedAs<Responder>();
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder()
{
    assertMainThread();
    if (!isFirstResponder())
        return true;
    if (!canResignFirstResponder())
        return false;
    firstResponderSlot().reset();
    didResignFirstResponder();
    return true;
}

void Responder::forceResignFirstResponder()
{
    if (!isFirstResponder())
        return;
    firstResponderSlot().reset();
    didResignFirstResponder();
}

}
