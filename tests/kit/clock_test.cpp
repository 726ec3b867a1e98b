#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "kit/foundation/clock.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/timer.h"
#include "kit/testing/testing.h"

namespace {

using kit::testing::pumpUntil;

class Clock : public kit::testing::KitTest { };

constexpr double kStart = 1'700'000'000;

double realSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Clock, ManualClockFiresTimerAndAfterWithoutRealWaiting)
{
    useManualClock(kit::Date::fromSeconds(kStart));
    double timerFiredAt = 0;
    double afterFiredAt = 0;
    auto timer = kit::Timer::scheduled(30, false, [&] { timerFiredAt = kit::Clock::now().secondsSince1970; });
    kit::dispatch::main().after(3600, [&] { afterFiredAt = kit::Clock::now().secondsSince1970; });

    // Real waiting would take an hour; the pump gives up after 10 real seconds.
    ASSERT_TRUE(pumpUntil([&] { return timerFiredAt > 0 && afterFiredAt > 0; }, 10));
    EXPECT_EQ(timerFiredAt, kStart + 30);
    EXPECT_EQ(afterFiredAt, kStart + 3600);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(Clock, SleepInAHandlerReturnsAtOnceUnderAManualClockAndBlocksOnTheRealOne)
{
    struct Case {
        bool manual;
        double minimumReal, maximumReal;
        double clockMoves;
    };
    // The manual clock sleeps an hour, which a real wait could not finish within the test's
    // time-out; the real one sleeps 50 ms and must take at least that. No tight upper bound:
    // a loaded machine may take longer to come back.
    const Case cases[] = {
        { true, 0, 30, 3600 },
        { false, 0.05, 30, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manual ? "manual clock" : "real clock");
        if (c.manual)
            useManualClock(kit::Date::fromSeconds(kStart));
        else
            kit::Clock::installReal();
        double seconds = c.manual ? 3600 : 0.05;
        double before = kit::Clock::now().secondsSince1970;
        double elapsed = -1;
        kit::dispatch::main().async([&] {
            auto start = std::chrono::steady_clock::now();
            kit::Clock::sleep(seconds);
            elapsed = realSecondsSince(start);
        });
        ASSERT_TRUE(pumpUntil([&] { return elapsed >= 0; }));
        EXPECT_GE(elapsed, c.minimumReal);
        EXPECT_LT(elapsed, c.maximumReal);
        if (c.clockMoves >= 0) {
            EXPECT_EQ(kit::Clock::now().secondsSince1970 - before, c.clockMoves);
        }
    }
}

TEST_F(Clock, ManualClockWaitsForExternalWorkBeforeJumping)
{
    useManualClock(kit::Date::fromSeconds(kStart));
    bool fired = false;
    kit::dispatch::main().after(10, [&] { fired = true; });

    auto& loop = kit::RunLoop::main();
    loop.beginExternalWork();
    loop.runFor(0.05);
    EXPECT_FALSE(fired);
    EXPECT_EQ(kit::Clock::now().secondsSince1970, kStart);

    loop.endExternalWork();
    ASSERT_TRUE(pumpUntil([&] { return fired; }));
    EXPECT_EQ(kit::Clock::now().secondsSince1970, kStart + 10);
}

TEST_F(Clock, AfterOnOtherQueuesFollowsTheManualClock)
{
    useManualClock(kit::Date::fromSeconds(kStart));
    auto serial = kit::dispatch::serial("test.after");
    kit::dispatch::Semaphore serialRan;
    std::atomic<bool> onSerial { false };
    std::atomic<bool> globalRan { false };
    serial->after(60, [&, serialRan]() mutable {
        onSerial = serial->isCurrent();
        serialRan.signal();
    });
    kit::dispatch::global().after(120, [&] { globalRan = true; });

    // Advanced by hand, with the main loop not turning: the first fires, the second waits.
    kit::Clock::advance(61);
    ASSERT_TRUE(serialRan.wait(5));
    EXPECT_TRUE(onSerial.load());
    EXPECT_FALSE(globalRan.load());

    // The main loop, idle, jumps to the second (59 s away; the pump gives up after 10 real ones).
    ASSERT_TRUE(pumpUntil([&] { return globalRan.load(); }, 10));
    EXPECT_EQ(kit::Clock::now().secondsSince1970, kStart + 120);
}

TEST_F(Clock, SwitchingClocksKeepsTheTimeLeftOnTimers)
{
    bool fired = false;
    auto timer = kit::Timer::scheduled(1000, false, [&] { fired = true; });
    useManualClock(kit::Date::fromSeconds(kStart));
    kit::Clock::advance(990);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(fired);
    kit::Clock::advance(20);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(fired);
}

TEST_F(Clock, ManualClockOnlyMovesForward)
{
    useManualClock(kit::Date::fromSeconds(kStart));
    for (double step : { -5.0, 0.0, 2.5 })
        kit::Clock::advance(step);
    EXPECT_EQ(kit::Clock::now().secondsSince1970, kStart + 2.5);
    EXPECT_TRUE(kit::Clock::isManual());
    kit::Clock::installReal();
    EXPECT_FALSE(kit::Clock::isManual());
    // The real clock reads the system's date.
    double system = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(kit::Clock::now().secondsSince1970, system, 5);
}

}
