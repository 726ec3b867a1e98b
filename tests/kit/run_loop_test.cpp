/*
 * Tests the main run loop and its queue as driven through kit::dispatch. The cases cover nested
 * runUntil turns, the order of work posted from several threads, and runUntilIdle not waiting for
 * timers. They also cover real-time deadlines under a manual clock, stop() from another thread or
 * before run(), which thread is main, and loops turned by other threads. The last test drives the
 * KitTest fixture itself: main-queue work or external work still pending at teardown fails the
 * test, and teardown drops the queue and the home folder.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "kit/foundation/dispatch.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/timer.h"
#include "kit/testing/testing.h"

namespace {

using kit::testing::pumpUntil;

class RunLoop : public kit::testing::KitTest { };

// Uses steady_clock, which useManualClock does not move, so it can prove that a deadline was
// waited out in real time.
double realSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(RunLoop, NestedRunUntilReturnsWhenItsHandlerRan)
{
    std::vector<std::string> order;
    bool innerRan = false;
    bool nestedResult = false;
    kit::dispatch::main().async([&] {
        order.push_back("outer begins");
        kit::dispatch::main().async([&] {
            order.push_back("inner");
            innerRan = true;
        });
        kit::dispatch::main().async([&] { order.push_back("after inner"); });
        // Trace: the queue holds [outer, queued-before-inner]. Outer appends inner and
        // after-inner, so the nested turn runs queued-before-inner and then inner. Its condition
        // then holds, so it returns true and leaves after-inner for the outer pump.
        nestedResult = kit::RunLoop::main().runUntil([&] { return innerRan; }, 5);
        order.push_back("outer ends");
    });
    kit::dispatch::main().async([&] { order.push_back("queued before inner"); });

    // Five entries means every item has run, including the one the nested turn left queued.
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 5; }));
    EXPECT_TRUE(nestedResult);
    // The nested turn drains the one queue first in first out and stops once its condition holds.
    EXPECT_EQ(order, (std::vector<std::string> { "outer begins", "queued before inner", "inner", "outer ends", "after inner" }));
}

TEST_F(RunLoop, WorkPostedFromManyThreadsRunsOnTheMainThreadInEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kItems = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain { 0 };
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i)
                kit::dispatch::main().async([&, t, i] {
                    if (!kit::RunLoop::isMainThread())
                        ++offMain;
                    seen[t].push_back(i);
                });
        });
    }
    for (auto& p : posters)
        p.join();
    // The posters are joined first, so all 4 × 200 = 800 items are queued before this single
    // drain.
    kit::RunLoop::main().runUntilIdle();

    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kItems));
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

TEST_F(RunLoop, RunUntilIdleRunsWhatIsRunnableButWaitsForNoTimer)
{
    // Under a manual clock an idle main loop may jump to the next timer; runUntilIdle must not.
    useManualClock();
    // The kit clock under a manual clock moves only when the loop jumps it, so the equality below
    // shows that no jump to the 30 s timer happened.
    const double start = kit::Clock::now().secondsSince1970;
    int chained = 0;
    bool timerFired = false;
    kit::dispatch::main().after(30, [&] { timerFired = true; });
    kit::dispatch::main().async([&] {
        ++chained;
        // Work posted during the drain is runnable too, so the drain goes on until this second
        // item has run, which makes chained 2.
        kit::dispatch::main().async([&] { ++chained; });
    });
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(chained, 2);
    EXPECT_FALSE(timerFired);
    EXPECT_EQ(kit::Clock::now().secondsSince1970, start);
    // Drops the still-pending timer before the test ends.
    kit::RunLoop::main().discardPendingWork();
}

TEST_F(RunLoop, RunUntilGivesUpAtItsRealDeadline)
{
    // Even under a manual clock: deadlines are real time.
    struct Case {
        bool manual;
    };
    // The first pass uses the real clock and the second uses the manual clock.
    for (Case c : { Case { false }, Case { true } }) {
        SCOPED_TRACE(c.manual);
        if (c.manual)
            useManualClock();
        // A timer far beyond the deadline: the manual clock may jump to it, the real one cannot
        // reach it, and neither may keep the loop from giving up.
        bool timerFired = false;
        auto timer = kit::Timer::scheduled(3600, false, [&] { timerFired = true; });
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(kit::RunLoop::main().runUntil([] { return false; }, 0.05));
        EXPECT_GE(realSecondsSince(start), 0.05);
        // Only the manual clock can jump the hour to the timer within the 0.05 s, so the timer
        // fires in the manual pass alone.
        EXPECT_EQ(timerFired, c.manual);
        // Without this, the real-clock pass would leave an hour-long timer behind for the manual
        // pass.
        timer->invalidate();
    }
}

TEST_F(RunLoop, RunUntilSeesAConditionAnotherThreadSetWithoutWakingIt)
{
    std::atomic<bool> flag { false };
    kit::dispatch::global().async([&] { flag = true; });
    // Nothing is posted to the main queue when the flag is set, so pumpUntil can return here only
    // by re-checking the condition on its own.
    EXPECT_TRUE(pumpUntil([&] { return flag.load(); }, 5));
}

TEST_F(RunLoop, StopFromAnotherThreadEndsRun)
{
    // The other thread stops the loop only once run() is turning: it has run the first item.
    kit::dispatch::Semaphore turning;
    bool ranInRun = false;
    kit::dispatch::main().async([&, turning]() mutable {
        ranInRun = true;
        turning.signal();
    });
    kit::dispatch::global().async([turning]() mutable {
        turning.wait(30);
        kit::RunLoop::main().stop();
    });
    // Returns only once the worker's stop() has taken effect.
    kit::RunLoop::main().run();
    // Read before the loop turns again: the item ran inside run(), which then returned.
    EXPECT_TRUE(ranInRun);
}

TEST_F(RunLoop, StopBeforeRunIsKeptAndEndsItAtOnce)
{
    bool ran = false;
    kit::dispatch::main().async([&] { ran = true; });
    // A stop() issued before run() is kept, so run() returns at once and the posted item stays
    // queued, which is why the count below is 1.
    kit::RunLoop::main().stop();
    kit::RunLoop::main().run();
    EXPECT_FALSE(ran);
    EXPECT_EQ(kit::RunLoop::main().pendingWorkCount(), 1u);
    // After run() has returned, runUntilIdle still runs the item and empties the queue before
    // teardown.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(RunLoop, MainThreadIsTheThreadRunningMain)
{
    EXPECT_TRUE(kit::RunLoop::isMainThread());
    EXPECT_EQ(&kit::RunLoop::current(), &kit::RunLoop::main());
    std::atomic<int> answers { 0 };
    std::atomic<bool> workerIsMain { true };
    std::atomic<bool> workerLoopIsMain { true };
    kit::dispatch::global().async([&] {
        workerIsMain = kit::RunLoop::isMainThread();
        // Compares loop addresses: a pool thread gets a loop of its own, not the main loop.
        workerLoopIsMain = &kit::RunLoop::current() == &kit::RunLoop::main();
        ++answers;
    });
    ASSERT_TRUE(pumpUntil([&] { return answers.load() == 1; }));
    EXPECT_FALSE(workerIsMain.load());
    EXPECT_FALSE(workerLoopIsMain.load());
}

TEST_F(RunLoop, AThreadTurnsItsOwnLoop)
{
    std::atomic<bool> done { false };
    std::atomic<bool> timerFired { false };
    std::atomic<bool> result { false };
    std::thread worker([&] {
        // The timer is scheduled on the worker thread, so the worker's own loop fires it when
        // current().runUntil turns that loop.
        auto timer = kit::Timer::scheduled(0.01, false, [&] { timerFired = true; });
        result = kit::RunLoop::current().runUntil([&] { return timerFired.load(); }, 5);
        done = true;
    });
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(result.load());
    // Nothing of it reached the main loop.
    EXPECT_EQ(kit::RunLoop::main().pendingWorkCount(), 0u);
}

// The fixture itself: work left on the main queue fails the test, and is then dropped.
TEST(KitTest, FailsATestThatLeavesMainQueueWorkAndCleansUp)
{
    // Subclasses the fixture only to make its protected SetUp, TearDown and homePath callable.
    // TestBody is empty because gtest requires one.
    struct Probe : kit::testing::KitTest {
        void TestBody() override { }
        using KitTest::homePath;
        using KitTest::SetUp;
        using KitTest::TearDown;
    };
    Probe probe;
    probe.SetUp();
    std::string home = probe.homePath();
    EXPECT_TRUE(std::filesystem::is_directory(home));
    bool ran = false;
    kit::dispatch::main().async([&] { ran = true; });
    // EXPECT_NONFATAL_FAILURE needs TearDown to add exactly one nonfatal failure containing this
    // text, so the leftover item must fail teardown rather than pass quietly.
    EXPECT_NONFATAL_FAILURE(probe.TearDown(), "left work on the main queue");
    // Teardown also dropped the item, so the drain below finds nothing to run and ran stays false.
    EXPECT_EQ(kit::RunLoop::main().pendingWorkCount(), 0u);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(std::filesystem::exists(home));

    probe.SetUp();
    // Unfinished external work fails teardown too. The end call afterwards balances the begin
    // call.
    kit::RunLoop::main().beginExternalWork();
    EXPECT_NONFATAL_FAILURE(probe.TearDown(), "external work");
    kit::RunLoop::main().endExternalWork();
}

}
