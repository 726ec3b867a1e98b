/*
 * Drives Timer with the manual clock. Each test moves the clock, turns the main run loop until
 * idle and counts callbacks. The tests cover one-shot and repeating timers, invalidation, and what
 * keeps a timer alive.
 */
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/clock.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/timer.h"
#include "kit/testing/testing.h"

namespace {

class Timer : public kit::testing::KitTest { };

TEST_F(Timer, FiresByTheManualClockAsItsKindSays)
{
    struct Case {
        const char* name;
        double interval;
        bool repeats;
        std::vector<double> advances; // the clock moves by each, then the loop turns
        std::vector<int> firesAfterEach;
    };
    // One-shot at 5: nothing at 4, one fire at 5, none more by 15. Repeating at 2: fires at 2, 4
    // and 6. Late, at 1: the jump to 3.5 fires once, 3.9 adds nothing, and 4.0 fires on the
    // original schedule rather than at 4.5.
    const Case cases[] = {
        { "one-shot", 5, false, { 4, 1, 10 }, { 0, 1, 1 } },
        { "repeating", 2, true, { 1, 1, 2, 2 }, { 0, 1, 2, 3 } },
        // A repeating timer that fell behind fires once, then keeps its rhythm.
        { "repeating, late", 1, true, { 3.5, 0.4, 0.1 }, { 1, 1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useManualClock();
        int fires = 0;
        auto timer = kit::Timer::scheduled(c.interval, c.repeats, [&] { ++fires; });
        for (std::size_t i = 0; i < c.advances.size(); ++i) {
            kit::Clock::advance(c.advances[i]);
            kit::RunLoop::main().runUntilIdle();
            EXPECT_EQ(fires, c.firesAfterEach[i]) << "after step " << i;
        }
        // A one-shot timer stops being valid once it fires, while a repeating one stays valid
        // until invalidated. So each case invalidates its timer before the next.
        EXPECT_EQ(timer->isValid(), c.repeats);
        timer->invalidate();
    }
}

TEST_F(Timer, InvalidatedTimerNeverFiresAgain)
{
    useManualClock();
    int fires = 0;
    std::shared_ptr<kit::Timer> repeating;
    repeating = kit::Timer::scheduled(1, true, [&] {
        // The second fire invalidates the timer, and the remaining three seconds must add nothing.
        if (++fires == 2)
            repeating->invalidate(); // from its own callback
    });
    int oneShotFires = 0;
    auto oneShot = kit::Timer::scheduled(3, false, [&] { ++oneShotFires; });
    oneShot->invalidate();

    for (int i = 0; i < 5; ++i) {
        kit::Clock::advance(1);
        kit::RunLoop::main().runUntilIdle();
    }
    EXPECT_EQ(fires, 2);
    EXPECT_EQ(oneShotFires, 0);
    EXPECT_FALSE(repeating->isValid());
    repeating.reset();
}

TEST_F(Timer, LoopKeepsATimerWhoseOwnerLetGo)
{
    useManualClock();
    int fires = 0;
    std::weak_ptr<kit::Timer> weak = kit::Timer::scheduled(2, false, [&] { ++fires; });
    // The returned pointer is dropped at once, yet the timer lives on because the run loop holds
    // it until it fires.
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return fires == 1; }));
    // Fired and released by the loop.
    EXPECT_TRUE(weak.expired());
}

}
