#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/ui/color.h"
#include "kit/ui/transform.h"

namespace kit::ui {

class View;

namespace AnimationOption {
    constexpr unsigned AllowUserInteraction = 1u << 1;
    constexpr unsigned BeginFromCurrentState = 1u << 2;
    constexpr unsigned CurveEaseInOut = 0u << 16;
    constexpr unsigned CurveEaseIn = 1u << 16;
    constexpr unsigned CurveEaseOut = 2u << 16;
    constexpr unsigned CurveLinear = 3u << 16;
    constexpr unsigned TransitionNone = 0u << 20;
    constexpr unsigned TransitionFlipFromLeft = 1u << 20;
    constexpr unsigned TransitionFlipFromRight = 2u << 20;
    constexpr unsigned TransitionCurlUp = 3u << 20;
    constexpr unsigned TransitionCurlDown = 4u << 20;
    constexpr unsigned TransitionCrossDissolve = 5u << 20;
    constexpr unsigned TransitionFlipFromTop = 6u << 20;
    constexpr unsigned TransitionFlipFromBottom = 7u << 20;
    constexpr unsigned TransitionMask = 7u << 20;
}

// A value of an animatable view property: "frame" (Rect, also changed through the centre or
// the bounds' size), "alpha" (double), "transform" (AffineTransform), "backgroundColor".
using AnimatableValue = std::variant<double, Rect, AffineTransform, std::optional<Color>>;

// A property an animation's changes moved: its value before the changes and after them.
struct PropertyAnimation {
    std::weak_ptr<View> view;
    std::string property;
    AnimatableValue from;
    AnimatableValue to;
};

// One animation as it was asked for.
struct AnimationRecord {
    enum class Kind { Animate, Transition };
    Kind kind { Kind::Animate };
    double duration { 0 };
    double delay { 0 };
    unsigned options { 0 };
    std::weak_ptr<View> view; // the transition's view
    bool finished { false };  // its completion has run
    // The properties the changes moved, in the order they first changed; a property set back
    // to where it started is still listed.
    std::vector<PropertyAnimation> properties;

    // The animation of `property` of `view`, nullptr when the changes did not move it.
    const PropertyAnimation* find(const View& view, std::string_view property) const;
};

// Headless animations: the changes are applied at once (the end state is what tests read,
// with the values they started from in the record), and the completion runs with finished = true on a later turn of the main run loop, once
// delay + duration have passed on the run loop's clock. The pending completion (and what it
// captures) is kept until then.
class Animation {
public:
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, std::function<void()> changes, Completion completion = {});
    static void animate(double duration, double delay, unsigned options, std::function<void()> changes, Completion completion);
    // A transition of `view` (flip, curl...; the TransitionMask bits of options).
    static void transition(const std::shared_ptr<View>& view, double duration, unsigned options,
        std::function<void()> changes, Completion completion);

    // The most recent animations (the last 256), oldest first.
    static std::vector<AnimationRecord> recorded();
    static void clearRecorded();
    // Completions not yet run.
    static int pending();
};

namespace detail {
// Whether an animation's changes are running now, and the note of a view's setter while they
// do (a value that did not change is not noted).
bool capturingAnimation();
void noteAnimatedChange(View& view, const char* property, AnimatableValue from, AnimatableValue to);
}

}
