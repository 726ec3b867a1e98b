#include <memory>
#include <string>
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

TEST_F(UiAnimation, CompletionRunsEvenWhenTheViewIsGoneAndKeepsItsCaptures)
{
    useManualClock();
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> weakCaptured = captured;
    int seen = 0;
    {
        auto view = kit::ui::View::create();
        Animation::animate(1.0, [view] { view->setHidden(true); }, [captured, &seen](bool) { seen = *captured; });
    }
    captured.reset();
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
    Animation::clearRecorded();

    bool done = false;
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
