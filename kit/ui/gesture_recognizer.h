#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/foundation/object.h"

namespace kit::ui {

class GestureRecognizer;
class View;

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

// Questions answer nullopt when the delegate does not ask them.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual std::optional<bool> gestureRecognizerShouldBegin(GestureRecognizer&) { return std::nullopt; }
    virtual std::optional<bool> gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&)
    {
        return std::nullopt;
    }
};

// Recognises a gesture on the view it is attached to and sends its actions at each change of
// state. Headless: no real touches arrive; performTap() and performPan() below (used by the
// test driver) deliver a whole gesture and arbitrate between the recognisers it reaches.
// Targets are weak and get the action by name with the recogniser as argument.
class GestureRecognizer : public Object {
public:
    using Handler = std::function<void(const std::shared_ptr<GestureRecognizer>&)>;

    std::string className() const override { return "GestureRecognizer"; }

    void addTarget(const std::shared_ptr<Object>& target, std::string action);
    void removeTarget(const std::shared_ptr<Object>& target, std::string_view action);
    // A closure; keep it from owning the view's owner (capture weak pointers).
    void addHandler(Handler handler);

    std::shared_ptr<View> view() const { return m_view.lock(); }
    GestureState state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { m_delegate = std::move(delegate); }

    // This recogniser begins only once `other` has failed (when `other` begins in the same
    // gesture, this one fails).
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
    bool requiresToFail(const GestureRecognizer& other) const;

    int numberOfTouches() const { return m_touches; }
    // Where the touch is now, in `view`'s coordinates (nullptr: the window's).
    Point locationInView(const std::shared_ptr<View>& view) const;

    // Whether the recogniser may begin now: the delegate's answer, true without one.
    virtual bool shouldBegin();

    // Used while a gesture is delivered.
    void setTouch(Point locationInWindow, int touches);
    // Sets the state and, for Began, Changed, Ended and Cancelled, sends the actions.
    void setState(GestureState state);
    // Back to Possible once a gesture is over.
    virtual void reset();

protected:
    GestureRecognizer() = default;

private:
    friend class View;

    struct Wire {
        bool hasTarget { false };
        std::weak_ptr<Object> target;
        std::string action;
        Handler handler;
    };

    void sendActions();

    std::weak_ptr<View> m_view;
    std::vector<Wire> m_wires;
    GestureState m_state { GestureState::Possible };
    bool m_enabled { true };
    bool m_cancelsTouchesInView { true };
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    std::vector<std::weak_ptr<GestureRecognizer>> m_requiredToFail;
    Point m_location;
    int m_touches { 0 };
};

// A discrete gesture: recognised (state Ended) once the taps are complete.
class TapGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> create() { return std::make_shared<TapGestureRecognizer>(); }
    TapGestureRecognizer() = default; // use create()

    std::string className() const override { return "TapGestureRecognizer"; }

    int numberOfTapsRequired() const { return m_taps; }
    void setNumberOfTapsRequired(int taps) { m_taps = taps; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = touches; }

private:
    int m_taps { 1 };
    int m_touchesRequired { 1 };
};

// A continuous gesture: Began, Changed for each movement, then Ended or Cancelled.
class PanGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> create() { return std::make_shared<PanGestureRecognizer>(); }
    PanGestureRecognizer() = default; // use create()

    std::string className() const override { return "PanGestureRecognizer"; }

    // The movement since the gesture began or since the last setTranslation(). Headless views
    // are not scaled or rotated, so it reads the same in every view.
    Point translationInView(const std::shared_ptr<View>& view) const;
    void setTranslation(Point translation, const std::shared_ptr<View>& view);
    Point velocityInView(const std::shared_ptr<View>&) const { return {}; }

    int minimumNumberOfTouches() const { return m_minimumTouches; }
    void setMinimumNumberOfTouches(int touches) { m_minimumTouches = touches; }
    int maximumNumberOfTouches() const { return m_maximumTouches; }
    void setMaximumNumberOfTouches(int touches) { m_maximumTouches = touches; }

    // The finger has moved by `movement` since the gesture began.
    void setMovement(Point movement);
    void reset() override;

private:
    Point m_movement;
    Point m_origin; // the movement at which the translation reads zero
    int m_minimumTouches { 1 };
    int m_maximumTouches { 1 << 30 };
};

// Delivers a whole tap of `touches` fingers, tapped `taps` times, at the centre of `view`.
// The tap recognisers of the view and its ancestors, innermost first, that match the counts
// compete: the first that may begin wins, others join it only when either one's delegate
// allows simultaneous recognition, and one that requires a winner to fail fails. A control
// hit directly takes the tap itself (Control::tap) before any recogniser of its ancestors.
// Answers the recognisers that recognised the tap, or, when the control took it, none and
// `handledByControl`.
struct TapOutcome {
    std::vector<std::shared_ptr<GestureRecognizer>> recognized;
    bool handledByControl { false };
    // The view the touch went to (nullptr when none could take it).
    std::shared_ptr<View> touched;
};
TapOutcome performTap(const std::shared_ptr<View>& view, int taps = 1, int touches = 1);
// The same for a tap at `point` of `root` (a window, usually): the view that hit-testing finds
// there (View::hitTest) takes the tap, and the touch lies at that point.
TapOutcome performTapAtPoint(const std::shared_ptr<View>& root, Point point, int taps = 1, int touches = 1);

// Delivers a pan that starts at the centre of `view` and moves through `path` (movements from
// the start, in order). The pan recognisers of the view and its ancestors compete as taps do,
// each asked shouldBegin once the first movement is known. Those that began get Began at
// path[0], Changed at each later step, then Ended (or Cancelled when `cancel`). Answers them.
std::vector<std::shared_ptr<GestureRecognizer>> performPan(const std::shared_ptr<View>& view, const std::vector<Point>& path,
    int touches = 1, bool cancel = false);

// The view that receives a touch aimed at `view`: the view itself, or the superview of its
// outermost ancestor that takes no touches; nullptr when it or an ancestor is hidden.
std::shared_ptr<View> touchTarget(const std::shared_ptr<View>& view);

}
