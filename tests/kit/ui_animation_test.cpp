/*
 * Tests the Animation facility under the manual clock. Property changes made inside an animation
 * block apply at once, while the completion waits on the run loop until delay plus duration has
 * passed. Each animate call leaves a record, read through Animation::recorded, that lists every
 * animatable property it changed with its first and last value. Animation::pending counts the
 * completions still waiting.
 */
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/clock.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/testing.h"
#include "kit/ui/animation.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace {

using kit::ui::Animation;
using kit::ui::AnimationOption::TransitionCurlDown;

class UiAnimation : public kit::testing::KitTest { };

TEST_F(UiAnimation, ChangesApplyAtOnceAndTheCompletionWaitsForDelayAndDuration)
{
    useManualClock();
    struct Case {
        double duration;
        double delay;
    };
    for (const Case& c : std::vector<Case> { { 0.3, 0 }, { 2.0, 0.5 }, { 0, 0 } }) {
        SCOPED_TRACE(c.duration);
        auto view = kit::ui::View::create();
        int completions = 0;
        Animation::animate(c.duration, c.delay, kit::ui::AnimationOption::CurveEaseOut, [&] { view->setAlpha(0.4); },
            [&](bool finished) {
                EXPECT_TRUE(finished);
                ++completions;
            });
        EXPECT_EQ(view->alpha(), 0.4);
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(completions, c.duration + c.delay > 0 ? 0 : 1); // never within the call itself
        if (c.duration + c.delay > 0) {
            // For a duration of 2.0 and a delay of 0.5, nothing has completed at 2.49 seconds, and
            // the completion runs at 2.51.
            kit::Clock::advance(c.delay + c.duration - 0.01);
            kit::RunLoop::main().runUntilIdle();
            EXPECT_EQ(completions, 0);
            kit::Clock::advance(0.02);
            kit::RunLoop::main().runUntilIdle();
            EXPECT_EQ(completions, 1);
        }
        EXPECT_EQ(Animation::pending(), 0);
        auto record = Animation::recorded().back();
        EXPECT_EQ(record.duration, c.duration);
        EXPECT_EQ(record.delay, c.delay);
        EXPECT_TRUE(record.finished);
    }
}

TEST_F(UiAnimation, RecordsWhereEachMovedPropertyStartedAndEnded)
{
    useManualClock();
    auto panel = kit::ui::View::create({ 0, 0, 100, 40 });
    auto badge = kit::ui::View::create({ 10, 10, 20, 20 });
    badge->setAlpha(0.5);
    panel->setBackgroundColor(kit::ui::Color::white());
    badge->setFrame({ 10, 10, 20, 20 }); // outside any animation: not recorded

    Animation::animate(0.25, [&] {
        panel->setFrame({ 0, 0, 100, 200 });
        panel->setAlpha(0.2);
        panel->setAlpha(1); // set back: still listed, from 1 to 1
        badge->setAlpha(0);
        badge->setAlpha(0.8); // first value before, last value after
        badge->setCenter({ 50, 50 });
        badge->setTransform(kit::ui::AffineTransform::scale(2, 2));
        panel->setBackgroundColor(std::nullopt);
        panel->setHidden(true); // not animatable
        badge->setFrame(badge->frame()); // no change
        Animation::animate(1.0, [&] { badge->setAlpha(0.3); }); // the inner animation's own
    });
    auto records = Animation::recorded();
    ASSERT_GE(records.size(), 2u);
    // The inner animate call produces its own record, last in the list, holding only the change
    // made inside it. Its starting value is the outer block's latest value, 0.8.
    const auto& inner = records.back();
    const auto& outer = records[records.size() - 2];
    ASSERT_EQ(inner.properties.size(), 1u);
    EXPECT_EQ(std::get<double>(inner.find(*badge, "alpha")->from), 0.8);
    EXPECT_EQ(std::get<double>(inner.find(*badge, "alpha")->to), 0.3);

    struct Case {
        const kit::ui::View* view;
        const char* property;
        kit::ui::AnimatableValue from;
        kit::ui::AnimatableValue to;
    };
    // The outer record keeps the changes made directly in its block, in first-change order. Badge
    // alpha ends at 0.8 because the 0.3 belongs to the inner record. Moving the badge's centre to
    // (50, 50) is recorded as a frame change, with origin 40, 40 for a 20 by 20 view.
    const Case cases[] = {
        { panel.get(), "frame", kit::Rect(0, 0, 100, 40), kit::Rect(0, 0, 100, 200) },
        { panel.get(), "alpha", 1.0, 1.0 },
        { badge.get(), "alpha", 0.5, 0.8 },
        { badge.get(), "frame", kit::Rect(10, 10, 20, 20), kit::Rect(40, 40, 20, 20) },
        { badge.get(), "transform", kit::ui::AffineTransform::identity(), kit::ui::AffineTransform::scale(2, 2) },
        { panel.get(), "backgroundColor", std::optional(kit::ui::Color::white()), std::optional<kit::ui::Color>() },
    };
    ASSERT_EQ(outer.properties.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.property) + " " + std::to_string(i));
        const auto& change = outer.properties[i]; // in the order they first changed
        EXPECT_EQ(change.view.lock().get(), c.view);
        EXPECT_EQ(change.property, c.property);
        EXPECT_EQ(change.from, c.from);
        EXPECT_EQ(change.to, c.to);
    }
    // hidden is not animatable, so setting it leaves no entry.
    EXPECT_EQ(outer.find(*panel, "hidden"), nullptr);
    // Draining the completions ends the test with none pending.
    ASSERT_TRUE(kit::testing::pumpUntil([] { return Animation::pending() == 0; }));
}

TEST_F(UiAnimation, CompletionRunsEvenWhenTheViewIsGoneAndKeepsItsCaptures)
{
    useManualClock();
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> weakCaptured = captured;
    int seen = 0;
    {
        auto view = kit::ui::View::create();
        // The view exists only inside the block, and the completion owns its own copy of captured.
        Animation::animate(1.0, [view] { view->setHidden(true); }, [captured, &seen](bool) { seen = *captured; });
    }
    captured.reset();
    // The waiting completion still holds the int after the test drops its pointer, and it releases
    // the int once it has run.
    EXPECT_FALSE(weakCaptured.expired());
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return seen == 7; }));
    EXPECT_TRUE(weakCaptured.expired());
}

TEST_F(UiAnimation, WindowRootSwapInATransitionIsRecorded)
{
    useManualClock();
    auto window = kit::ui::Window::create();
    auto first = kit::ui::ViewController::create();
    auto second = kit::ui::ViewController::create();
    window->setRootViewController(first);
    window->makeKeyAndVisible();
    // Forgets the records made while setting up the first root, so the swap's record is the only
    // one.
    Animation::clearRecorded();

    bool done = false;
    // The swap takes effect immediately and is recorded as a single transition on the window, with
    // only the transition bits of the options compared. The completion waits for the 0.618
    // seconds.
    window->setRootViewController(second, 0.618, TransitionCurlDown, [&](bool) { done = true; });
    EXPECT_EQ(window->rootViewController(), second);
    EXPECT_TRUE(second->isVisible());
    auto records = Animation::recorded();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, kit::ui::AnimationRecord::Kind::Transition);
    EXPECT_EQ(records[0].options & kit::ui::AnimationOption::TransitionMask, TransitionCurlDown);
    EXPECT_EQ(records[0].duration, 0.618);
    EXPECT_EQ(records[0].view.lock(), window);
    EXPECT_FALSE(done);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return done; }));
    EXPECT_GE(kit::Clock::now().secondsSince1970, 1'700'000'000 + 0.618);
}

}
