#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "kit/foundation/clock.h"

namespace kit::dispatch {

constexpr Seconds kForever = std::numeric_limits<Seconds>::infinity();

// Where work runs: the main run loop, the elastic global pool, or a private serial queue.
class Queue {
public:
    using Work = std::function<void()>;

    virtual ~Queue() = default;

    // Thread-safe. Work posted from one thread to a serial queue (or main) runs in that order.
    virtual void async(Work work) = 0;
    // Runs `work` on the queue and returns when it has run. Called from work already running on
    // this queue (or, for main, from the main thread) it runs at once instead of deadlocking.
    virtual void sync(Work work);
    // `delay` on the run loop's clock, so a manual clock brings it forward.
    void after(Seconds delay, Work work);

    virtual const std::string& label() const = 0;
    // True on a thread that is running this queue's work (for main: on the main thread).
    virtual bool isCurrent() const = 0;

protected:
    // A function that posts to this queue and keeps it alive as long as it is held.
    virtual std::function<void(Work)> poster() = 0;

    friend class Group;
};

// The main run loop's queue.
Queue& main();
// A pool of worker threads that grows when every worker is busy (up to 64) and shrinks when
// workers stay idle, so that work which blocks does not starve the rest. No order among items.
Queue& global();
// A private serial queue on a thread of its own: one item at a time, in order. The thread ends
// once the last reference is gone and the work already queued has run.
std::shared_ptr<Queue> serial(std::string label);

// Counts work in flight; notify() runs once the count is back at zero.
// Copies share one count, so a copy may be captured by the work it tracks.
class Group {
public:
    Group();

    void enter();
    // A leave without its enter is ignored (rather than corrupting the count).
    void leave();
    // enter(), then `work` on the queue, then leave().
    void async(Queue& queue, Queue::Work work);
    // Posts `work` to the queue when the count reaches zero (at once when it is zero now).
    void notify(Queue& queue, Queue::Work work);
    // Blocks until the count is zero or `timeout` (real time) has passed. True when zero.
    bool wait(Seconds timeout = kForever);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// A counting semaphore. Copies share one count.
class Semaphore {
public:
    explicit Semaphore(long initial = 0);

    void signal();
    // Takes one from the count, waiting up to `timeout` (real time) for it. True when taken.
    bool wait(Seconds timeout = kForever);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

void once(std::once_flag& flag, const std::function<void()>& work);

// With `waitUntilDone` on the main thread: runs at once. Without: queued to the main run loop,
// so even from the main thread it runs on a later turn. From another thread, waiting blocks
// until the main thread has run it.
void performOnMainThread(std::function<void()> work, bool waitUntilDone);

}
