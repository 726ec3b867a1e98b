/*
 * Tests the kit dispatch layer: the global pool's growth under blocking work, ordering on serial
 * queues, sync and its re-entrant case, main-thread hand-off from workers, groups, semaphores,
 * performOnMainThread and once. The test body runs on the main thread, and pumpUntil turns its run
 * loop so that work sent to the main queue can run while the test waits.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/dispatch.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/testing.h"

namespace {

using kit::testing::pumpUntil;

class Dispatch : public kit::testing::KitTest { };

TEST_F(Dispatch, GlobalPoolDoesNotStarveWhenMoreTasksBlockThanThereAreCores)
{
    // Every task waits until all of them have started: that only ends if the pool grows to
    // one worker per task.
    const int tasks = std::min(64, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) * 2 + 4);
    std::mutex mutex; // guards arrived
    std::condition_variable allArrived;
    int arrived = 0;
    std::atomic<int> released { 0 };
    kit::dispatch::Group group;
    for (int i = 0; i < tasks; ++i) {
        group.async(kit::dispatch::global(), [&] {
            std::unique_lock lock(mutex);
            ++arrived;
            allArrived.notify_all();
            // wait_for returns true only if every task arrived within 10 seconds. A pool that
            // stopped growing would leave released below tasks instead of hanging the test.
            if (allArrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == tasks; }))
                ++released;
        });
    }
    // The group wait of 20 seconds is longer than each task's 10-second wait, so the group can
    // finish even when some tasks time out.
    EXPECT_TRUE(group.wait(20));
    EXPECT_EQ(released.load(), tasks);
}

TEST_F(Dispatch, SerialQueueRunsOneItemAtATimeInOrder)
{
    auto queue = kit::dispatch::serial("test.serial");
    constexpr int kItems = 300;
    std::vector<int> order; // touched only by the queue's items, one at a time
    std::atomic<int> running { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<bool> finished { false };
    for (int i = 0; i < kItems; ++i) {
        queue->async([&, i] {
            // A nonzero count before this item's increment means another item is running at the
            // same moment.
            if (running.fetch_add(1) != 0)
                ++overlaps;
            order.push_back(i);
            running.fetch_sub(1);
            // Only the last item sets finished, so the pump ends once the whole queue has drained.
            if (i == kItems - 1)
                finished = true;
        });
    }
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kItems));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(Dispatch, SerialQueueFinishesQueuedWorkAfterItsLastReferenceGoes)
{
    std::atomic<int> ran { 0 };
    {
        auto queue = kit::dispatch::serial("test.dropped");
        // The queue handle goes out of scope right after queueing, so these 20 items must still
        // run without anyone holding a reference.
        for (int i = 0; i < 20; ++i)
            queue->async([&] { ++ran; });
    }
    EXPECT_TRUE(pumpUntil([&] { return ran.load() == 20; }));
}

TEST_F(Dispatch, SyncRunsOnTheQueueAndReturnsAfterIt)
{
    auto serial = kit::dispatch::serial("test.sync");
    struct Case {
        const char* name;
        kit::dispatch::Queue* queue;
    };
    const Case cases[] = {
        { "main, from the main thread", &kit::dispatch::main() },
        { "global", &kit::dispatch::global() },
        { "serial", serial.get() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool onQueue = false;
        bool nestedRan = false;
        c.queue->sync([&] {
            // isCurrent must be true inside sync, including for main, which runs here because the
            // caller is already the main thread.
            onQueue = c.queue->isCurrent();
            // Sync to the queue one is already on runs at once instead of deadlocking.
            c.queue->sync([&] { nestedRan = true; });
        });
        EXPECT_TRUE(onQueue);
        EXPECT_TRUE(nestedRan);
    }
}

TEST_F(Dispatch, MainSyncFromAWorkerWaitsForTheMainThread)
{
    std::atomic<bool> ranOnMain { false };
    std::atomic<bool> returned { false };
    kit::dispatch::global().async([&] {
        // This blocks the worker until the main thread runs the block. pumpUntil below turns the
        // main run loop, which is what lets it run.
        kit::dispatch::main().sync([&] { ranOnMain = kit::RunLoop::isMainThread(); });
        returned = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
    EXPECT_TRUE(ranOnMain.load());
}

TEST_F(Dispatch, GroupNotifiesOnceAllItsWorkHasLeft)
{
    kit::dispatch::Group group;
    std::atomic<int> done { 0 };
    int doneWhenNotified = -1;
    int notifications = 0;
    for (int i = 0; i < 10; ++i)
        group.async(kit::dispatch::global(), [&] { ++done; });
    group.notify(kit::dispatch::main(), [&] {
        doneWhenNotified = done.load();
        ++notifications;
    });
    // The notify block runs on main and records the done count. A count of 10 shows the
    // notification came only after every task had left.
    ASSERT_TRUE(pumpUntil([&] { return notifications == 1; }));
    EXPECT_EQ(doneWhenNotified, 10);

    // An empty group notifies on the next turn; a wait on it returns at once.
    group.notify(kit::dispatch::main(), [&] { ++notifications; });
    EXPECT_TRUE(group.wait(0));
    ASSERT_TRUE(pumpUntil([&] { return notifications == 2; }));

    // A stray leave does not make the count negative, so enter still holds the group.
    group.leave();
    group.enter();
    EXPECT_FALSE(group.wait(0.01));
    group.leave();
    EXPECT_TRUE(group.wait(0));
}

TEST_F(Dispatch, SemaphoreCountsSignalsAndTimesOut)
{
    struct Case {
        long initial;
        int signals;
        int waitsThatSucceed;
    };
    // Each row sets initial plus signals equal to the number of waits that succeed, so the next
    // wait has nothing left to take. For example, {1, 1, 2} allows two waits.
    const Case cases[] = { { 0, 0, 0 }, { 0, 2, 2 }, { 1, 1, 2 }, { 2, 0, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << ", signals " << c.signals);
        kit::dispatch::Semaphore semaphore(c.initial);
        for (int i = 0; i < c.signals; ++i)
            semaphore.signal();
        for (int i = 0; i < c.waitsThatSucceed; ++i)
            EXPECT_TRUE(semaphore.wait(0));
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(semaphore.wait(0.02));
        // The failed wait must last at least its 0.02-second timeout rather than returning early.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    }

    kit::dispatch::Semaphore handOver;
    // The lambda holds a copy of handOver, so the test relies on a signal through the copy
    // releasing a wait on the original.
    kit::dispatch::global().async([handOver]() mutable { handOver.signal(); });
    EXPECT_TRUE(handOver.wait(5));
}

TEST_F(Dispatch, PerformOnMainThreadWaitsOrDefersAsAsked)
{
    struct Case {
        const char* name;
        bool fromMain;
        bool waitUntilDone;
        bool ranBeforeReturn;
    };
    const Case cases[] = {
        { "main, waiting: at once", true, true, true },
        { "main, not waiting: a later turn", true, false, false },
        { "worker, waiting", false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> ran { false };
        std::atomic<bool> ranOnMain { false };
        // The value -1 means the call has not returned yet. 1 or 0 records whether the block had
        // already run when performOnMainThread returned.
        std::atomic<int> ranBeforeReturn { -1 };
        auto call = [&] {
            kit::dispatch::performOnMainThread([&] {
                ranOnMain = kit::RunLoop::isMainThread();
                ran = true;
            },
                c.waitUntilDone);
            ranBeforeReturn = ran.load() ? 1 : 0;
        };
        if (c.fromMain)
            call();
        else
            kit::dispatch::global().async(call);
        ASSERT_TRUE(pumpUntil([&] { return ran.load() && ranBeforeReturn.load() >= 0; }));
        EXPECT_EQ(ranBeforeReturn.load() == 1, c.ranBeforeReturn);
        EXPECT_TRUE(ranOnMain.load());
    }
}

TEST_F(Dispatch, OnceRunsOnceAcrossThreads)
{
    std::once_flag flag;
    std::atomic<int> runs { 0 };
    kit::dispatch::Group group;
    for (int i = 0; i < 8; ++i)
        group.async(kit::dispatch::global(), [&] { kit::dispatch::once(flag, [&] { ++runs; }); });
    ASSERT_TRUE(group.wait(5));
    EXPECT_EQ(runs.load(), 1);
}

}
