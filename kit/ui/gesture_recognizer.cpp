/*
 * Implements gesture recognisers and headless delivery of taps and pans. A recogniser keeps its
 * wires, failure requirements and touch data, and setState sends its actions. The perform
 * functions find the view that takes the touch and collect matching enabled recognisers from it
 * and its ancestors. arbitrate then decides which begin, the winners' states are driven, and every
 * candidate is reset afterwards.
 */
#include "kit/ui/gesture_recognizer.h"

#include <algorithm>

#include "kit/ui/control.h"
#include "kit/ui/ui_thread.h"
#include "kit/ui/view.h"

namespace kit::ui {

void GestureRecognizer::addTarget(const std::shared_ptr<Object>& target, std::string action)
{
    // Unlike Control::addTarget this never merges, so the same target and action added twice is
    // sent twice.
    m_wires.push_back({ target != nullptr, target, std::move(action), {} });
}

void GestureRecognizer::removeTarget(const std::shared_ptr<Object>& target, std::string_view action)
{
    std::erase_if(m_wires, [&](const Wire& wire) {
        // A null target matches any target and an empty action any action; closure wires stay.
        return !wire.handler && (!target || wire.target.lock() == target) && (action.empty() || wire.action == action);
    });
}

void GestureRecognizer::addHandler(Handler handler)
{
    m_wires.push_back({ false, {}, {}, std::move(handler) });
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other)
{
    // Null, this recogniser itself and one already required are ignored; the requirement is held
    // weakly.
    if (other && other.get() != this && !requiresToFail(*other))
        m_requiredToFail.push_back(other);
}

bool GestureRecognizer::requiresToFail(const GestureRecognizer& other) const
{
    // An expired requirement locks to null and so matches no recogniser.
    return std::any_of(m_requiredToFail.begin(), m_requiredToFail.end(),
        [&](const std::weak_ptr<GestureRecognizer>& weak) { return weak.lock().get() == &other; });
}

Point GestureRecognizer::locationInView(const std::shared_ptr<View>& view) const
{
    if (!view)
        return m_location;
    // Converting the zero point to the window gives the view's window origin. Subtracting it maps
    // the stored location, for example (50,80) with origin (10,20) gives (40,60).
    Point origin = view->convertPoint({}, nullptr);
    return { m_location.x - origin.x, m_location.y - origin.y };
}

bool GestureRecognizer::shouldBegin()
{
    if (auto d = delegate())
        return d->gestureRecognizerShouldBegin(*this).value_or(true);
    return true;
}

void GestureRecognizer::setTouch(Point locationInWindow, int touches)
{
    m_location = locationInWindow;
    m_touches = touches;
}

void GestureRecognizer::setState(GestureState state)
{
    m_state = state;
    // Possible and Failed change the state without sending anything.
    if (state == GestureState::Began || state == GestureState::Changed || state == GestureState::Ended
        || state == GestureState::Cancelled)
        sendActions();
}

void GestureRecognizer::reset()
{
    m_state = GestureState::Possible;
    m_touches = 0;
}

void GestureRecognizer::sendActions()
{
    assertMainThread();
    auto self = sharedAs<GestureRecognizer>(); // an action may release the view that owns it
    auto wires = m_wires;
    for (auto& wire : wires) {
        if (wire.handler) {
            wire.handler(self);
            continue;
        }
        std::shared_ptr<Object> target = wire.hasTarget ? wire.target.lock() : nullptr;
        if (!target && !wire.hasTarget) {
            // No target: the first object up the view's responder chain that answers.
            if (auto v = view()) {
                // Unlike a control, the search starts at the view itself rather than at its next
                // responder.
                for (std::shared_ptr<Responder> r = v; r; r = r->nextResponder()) {
                    if (r->respondsTo(wire.action)) {
                        target = r;
                        break;
                    }
                }
            }
        }
        if (target)
            target->perform(wire.action, Value(std::shared_ptr<Object>(self)));
    }
}

Point PanGestureRecognizer::translationInView(const std::shared_ptr<View>&) const
{
    return { m_movement.x - m_origin.x, m_movement.y - m_origin.y };
}

void PanGestureRecognizer::setTranslation(Point translation, const std::shared_ptr<View>&)
{
    // Chooses the origin so the translation now reads the given value. Movement (30,10) with
    // translation (0,0) gives origin (30,10), and a later movement of (35,10) then reads (5,0).
    m_origin = { m_movement.x - translation.x, m_movement.y - translation.y };
}

void PanGestureRecognizer::setMovement(Point movement)
{
    m_movement = movement;
}

void PanGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_movement = {};
    m_origin = {};
}

std::shared_ptr<View> touchTarget(const std::shared_ptr<View>& view)
{
    if (!view || !view->isEffectivelyVisible())
        return nullptr;
    std::shared_ptr<View> target = view;
    // Each ancestor that takes no touches moves the target to its superview, and the last one met
    // is the outermost. When that ancestor is the root, the target becomes null.
    for (auto v = view; v; v = v->superview()) {
        if (!v->isUserInteractionEnabled())
            target = v->superview();
    }
    return target;
}

namespace {

using Recognizers = std::vector<std::shared_ptr<GestureRecognizer>>;

template<typename T, typename Accept>
Recognizers collect(const std::shared_ptr<View>& target, Accept accept)
{
    Recognizers found;
    // Walks outwards from the target, so candidates come innermost first and arbitrate decides
    // them in that order.
    for (auto v = target; v; v = v->superview()) {
        for (auto& recognizer : v->gestureRecognizers()) {
            auto typed = std::dynamic_pointer_cast<T>(recognizer);
            if (typed && typed->isEnabled() && accept(*typed))
                found.push_back(recognizer);
        }
    }
    return found;
}

bool simultaneous(GestureRecognizer& a, GestureRecognizer& b)
{
    // Either delegate answering true allows both; no answer counts as false.
    if (auto d = a.delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneously(a, b).value_or(false))
        return true;
    if (auto d = b.delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneously(b, a).value_or(false))
        return true;
    return false;
}

// Decides which candidates begin. A candidate that requires another still undecided one to
// fail waits for that one's decision.
Recognizers arbitrate(const Recognizers& candidates)
{
    Recognizers pending;
    for (auto& candidate : candidates) {
        // A candidate refused here fails at once and never enters pending, so a requirement on it
        // holds no one back.
        if (candidate->shouldBegin())
            pending.push_back(candidate);
        else
            candidate->setState(GestureState::Failed);
    }
    Recognizers began;
    while (!pending.empty()) {
        // Picks the first pending candidate that requires no other pending one to fail. If A
        // requires B, A waits while B is decided first, and if B begins, A fails.
        auto next = std::find_if(pending.begin(), pending.end(), [&](const auto& c) {
            return std::none_of(pending.begin(), pending.end(), [&](const auto& other) { return c->requiresToFail(*other); });
        });
        if (next == pending.end())
            next = pending.begin(); // a cycle of requirements: decide in order
        auto candidate = *next;
        pending.erase(next);
        bool begins = true;
        for (auto& winner : began) {
            // A candidate joins only if it may recognise simultaneously with every winner so far;
            // otherwise the earlier, more inner winner keeps it out.
            if (!simultaneous(*winner, *candidate)) {
                begins = false;
                break;
            }
        }
        // The questions above may have added requirements (a delegate making another wait).
        begins = begins && std::none_of(began.begin(), began.end(), [&](const auto& w) { return candidate->requiresToFail(*w); });
        if (begins)
            began.push_back(candidate);
        else
            candidate->setState(GestureState::Failed);
    }
    return began;
}

}

namespace {

// Delivers a tap to `target` at `local` (in the target's own coordinates).
TapOutcome deliverTap(const std::shared_ptr<View>& target, Point local, int taps, int touches)
{
    TapOutcome outcome;
    if (!target)
        return outcome;
    outcome.touched = target;
    // A control takes the tap itself, so no recogniser on it or on its ancestors is asked.
    if (auto control = std::dynamic_pointer_cast<Control>(target)) {
        outcome.handledByControl = control->tap();
        return outcome;
    }
    auto candidates = collect<TapGestureRecognizer>(target, [&](const TapGestureRecognizer& r) {
        return r.numberOfTapsRequired() == taps && r.numberOfTouchesRequired() == touches;
    });
    Point inWindow = target->convertPoint(local, nullptr);
    for (auto& candidate : candidates) {
        candidate->reset();
        candidate->setTouch(inWindow, touches);
    }
    outcome.recognized = arbitrate(candidates);
    bool touchesCancelled = false;
    for (auto& recognizer : outcome.recognized) {
        // Ended sends each winner's actions, and a single winner that cancels touches in view is
        // enough to withhold the view's touches.
        recognizer->setState(GestureState::Ended);
        touchesCancelled = touchesCancelled || recognizer->cancelsTouchesInView();
    }
    for (auto& candidate : candidates)
        candidate->reset();
    // When no winner cancels touches, the view gets touchesBegan and touchesEnded, including when
    // nothing was recognised.
    if (!touchesCancelled) {
        target->touchesBegan(local);
        target->touchesEnded(local);
    }
    return outcome;
}

}

TapOutcome performTap(const std::shared_ptr<View>& view, int taps, int touches)
{
    assertMainThread();
    auto target = touchTarget(view);
    if (!target)
        return {};
    // The tap lands at the centre of the target's bounds, and the target may be an ancestor of
    // view when touchTarget moved it.
    return deliverTap(target, { target->bounds().midX(), target->bounds().midY() }, taps, touches);
}

TapOutcome performTapAtPoint(const std::shared_ptr<View>& root, Point point, int taps, int touches)
{
    assertMainThread();
    auto target = root ? root->hitTest(point) : nullptr;
    if (!target)
        return {};
    // The point is converted from root's coordinates into the hit view's own.
    return deliverTap(target, root->convertPoint(point, target), taps, touches);
}

std::vector<std::shared_ptr<GestureRecognizer>> performPan(const std::shared_ptr<View>& view, const std::vector<Point>& path,
    int touches, bool cancel)
{
    assertMainThread();
    auto target = touchTarget(view);
    if (!target)
        return {};
    // An empty path becomes one step of zero movement, so Began and the final state still arrive.
    std::vector<Point> steps = path.empty() ? std::vector<Point> { Point {} } : path;
    auto candidates = collect<PanGestureRecognizer>(target, [&](const PanGestureRecognizer& r) {
        return touches >= r.minimumNumberOfTouches() && touches <= r.maximumNumberOfTouches();
    });
    Point start = target->convertPoint({ target->bounds().midX(), target->bounds().midY() }, nullptr);
    auto moveTo = [&](const std::shared_ptr<GestureRecognizer>& recognizer, Point movement) {
        recognizer->setTouch({ start.x + movement.x, start.y + movement.y }, touches);
        // collect returned only pan recognisers, so the cast matches the object's type.
        static_cast<PanGestureRecognizer&>(*recognizer).setMovement(movement);
    };
    // Every candidate gets the first movement before arbitrate, so shouldBegin and delegates can
    // see it.
    for (auto& candidate : candidates) {
        candidate->reset();
        moveTo(candidate, steps.front());
    }
    auto began = arbitrate(candidates);
    for (auto& recognizer : began)
        recognizer->setState(GestureState::Began);
    // At each step, every winner in turn gets its movement and Changed.
    for (std::size_t i = 1; i < steps.size(); ++i) {
        for (auto& recognizer : began) {
            moveTo(recognizer, steps[i]);
            recognizer->setState(GestureState::Changed);
        }
    }
    for (auto& recognizer : began)
        recognizer->setState(cancel ? GestureState::Cancelled : GestureState::Ended);
    // Reset also clears movement and origin, so the returned recognisers read Possible with zero
    // translation.
    for (auto& candidate : candidates)
        candidate->reset();
    return began;
}

}
