/*
 * Tests for TaskOperationQueue in which each Step writes its name and thread to a shared Journal,
 * and Gates hold worker threads at chosen points. While the workers are held, the test thread
 * keeps pumping the run loop and adds more operations. A running Step then calls takeNext with a
 * predicate. The tests check that the taken operation runs next on the same worker, that it still
 * counts toward operationCount, and that cancelAllOperations reaches it so it never starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/testing/testing.h"
#include "tasks/task_operation_queue.h"

namespace {

// What the operations of one test did, in order, and on which thread.
struct Journal {
    // One lock guards both vectors, so names[i] and threads[i] always describe the same operation
    // even when workers append at the same time.
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;

    void add(const std::string& name)
    {
        std::lock_guard lock(mutex);
        names.push_back(name);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy, so the test can poll the size without holding the lock while workers keep
    // writing.
    std::vector<std::string> read()
    {
        std::lock_guard lock(mutex);
        return names;
    }
};

// An operation that writes its name, then runs `body` (which may take the next one).
class Step final : public TaskOperation {
public:
    Step(std::string name, Journal& journal) : m_name(std::move(name)), m_journal(journal) { }
    // The name is written before body runs, so the journal order is the order in which operations
    // began.
    void main() override
    {
        m_journal.add(m_name);
        if (body)
            body(*this);
    }
    // Wraps takeNext so a test's body can call it through the Step reference it receives.
    std::shared_ptr<TaskOperation> takeNextIf(const std::function<bool(const TaskOperation&)>& fits) { return takeNext(fits); }

    std::function<void(Step&)> body;

private:
    std::string m_name;
    Journal& m_journal;
};

// A gate an operation waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open { false };
    bool reached { false };

    // Marks the gate as reached and wakes any waiter, then blocks the worker until release. The
    // test thread polls wasReached instead of waiting here, so it keeps turning the run loop.
    void pass()
    {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        // The predicate form ignores spurious wakeups, and it returns at once if release already
        // ran.
        changed.wait(lock, [&] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool wasReached()
    {
        std::lock_guard lock(mutex);
        return reached;
    }
};

class TaskOperationQueueTest : public kit::testing::KitTest { };

TEST_F(TaskOperationQueueTest, AnOperationTakenByARunningOneRunsRightAfterItOnItsWorker)
{
    Journal journal;
    Gate toTake, toEndA, toEndB;
    // Two workers: while a and b are held at their gates, both slots are busy, so c and d can only
    // wait.
    auto queue = TaskOperationQueue::create(2);
    auto a = std::make_shared<Step>("a", journal);
    auto b = std::make_shared<Step>("b", journal);
    auto c = std::make_shared<Step>("c", journal);
    auto d = std::make_shared<Step>("d", journal);
    std::vector<std::shared_ptr<TaskOperation>> answers;
    std::size_t countWhileRunning = 0;
    std::atomic<bool> took { false };
    a->body = [&](Step& self) {
        toTake.pass(); // c and d wait by now
        // Only one that fits is taken, and only one.
        answers.push_back(self.takeNextIf([&](const TaskOperation& op) { return &op != c.get(); }));
        answers.push_back(self.takeNextIf([](const TaskOperation&) { return true; }));
        answers.push_back(self.takeNextIf([](const TaskOperation&) { return true; }));
        // At this point a and b are running, c is taken and d is waiting, which gives the 4
        // checked below.
        countWhileRunning = queue->operationCount();
        took = true;
        toEndA.pass();
    };
    b->body = [&](Step&) { toEndB.pass(); };
    queue->addOperation(a);
    queue->addOperation(b);
    // Both workers are parked here, so c and d are added while no slot is free.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return toTake.wasReached() && toEndB.wasReached(); }));
    queue->addOperation(c);
    queue->addOperation(d);
    toTake.release();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return took.load(); }));
    // b's slot frees first: it goes to d, the one waiting, not to c, which waits for a.
    toEndB.release();
    // The three entries are a, b and d: d ran on b's freed worker while a still held c.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return journal.read().size() == 3; }));
    toEndA.release();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return queue->operationCount() == 0; }));

    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], nullptr); // the first waiting one did not fit
    EXPECT_EQ(answers[1], c);
    EXPECT_EQ(answers[2], nullptr); // one was taken already
    // Running, taken and waiting ones all count until they end.
    EXPECT_EQ(countWhileRunning, 4u);
    std::lock_guard lock(journal.mutex);
    ASSERT_EQ(journal.names.size(), 4u);
    auto at = [&](const std::string& name) {
        return std::size_t(std::find(journal.names.begin(), journal.names.end(), name) - journal.names.begin());
    };
    EXPECT_EQ(journal.names[2], "d");
    EXPECT_EQ(journal.names[3], "c");
    // The operation a took runs on a's own worker, and the free slot went to the waiting one.
    EXPECT_EQ(journal.threads[at("c")], journal.threads[at("a")]);
    EXPECT_EQ(journal.threads[at("d")], journal.threads[at("b")]);
}

TEST_F(TaskOperationQueueTest, ATakenOperationIsCancelledWithTheOthersAndNeverRuns)
{
    Journal journal;
    Gate toTake, toEnd;
    // With one worker, taken and waiting stay queued for as long as first is held.
    auto queue = TaskOperationQueue::create(1);
    auto first = std::make_shared<Step>("first", journal);
    auto taken = std::make_shared<Step>("taken", journal);
    auto waiting = std::make_shared<Step>("waiting", journal);
    std::shared_ptr<TaskOperation> answer;
    std::atomic<bool> took { false };
    first->body = [&](Step& self) {
        toTake.pass(); // the others wait by now
        answer = self.takeNextIf([](const TaskOperation&) { return true; });
        took = true;
        toEnd.pass();
    };
    queue->addOperation(first);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return toTake.wasReached(); }));
    queue->addOperation(taken);
    queue->addOperation(waiting);
    toTake.release();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return took.load(); }));
    EXPECT_EQ(answer, taken);
    // Cancels while first is still held at toEnd; taken has already left the waiting line, yet it
    // is cancelled with the rest.
    queue->cancelAllOperations();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_TRUE(taken->isCancelled());
    EXPECT_TRUE(waiting->isCancelled());
    toEnd.release();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return queue->operationCount() == 0; }));
    // Only first ran: once cancelled, neither taken nor waiting starts after first ends.
    EXPECT_EQ(journal.read(), (std::vector<std::string> { "first" }));
}

}
