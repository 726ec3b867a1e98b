#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "kit/foundation/clock.h"

namespace kit {

class RunLoop;
class Timer;

namespace detail {
// The loop on a thread of kit's own that fires after() for queues other than main.
RunLoop& dispatchTimerLoop();
void shiftAllTimers(double delta);
}

// A queue of work and a set of timers, turned by one thread. The main run loop belongs to the
// thread that runs main(); dispatch::main() posts to it. Any other thread gets a loop of its
// own from current(), which only runs while that thread turns it.
//
// Turning a loop runs due timers and queued work one item at a time, first in first out. A
// handler may turn the loop again (runUntil inside a handler): the nested turn drains the same
// queue in the same order. Deadlines are real time; timers follow the run loop's clock.
class RunLoop {
public:
    static RunLoop& main();
    static RunLoop& current();
    static bool isMainThread();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Turns the loop until `done` answers true (checked before each item and at least every
    // few milliseconds while waiting, so a condition set by another thread is seen) or
    // `realLimit` seconds of real time have passed. True when done. Call it on the loop's thread.
    //
    // On the main loop under a manual clock, when nothing is runnable and no external work is
    // in flight, the clock jumps to the next due timer instead of waiting.
    bool runUntil(const std::function<bool()>& done, Seconds realLimit);
    void runFor(Seconds realSeconds);
    // Runs work and timers that are runnable now, until none is; never waits or moves the clock.
    void runUntilIdle();
    // Turns the loop until stop() (from any thread, or from a handler) ends the innermost run().
    // A stop() that comes before run() has started is kept, and ends it at once.
    void run();
    void stop();

    // Thread-safe.
    void post(std::function<void()> work);
    void wakeUp();
    // The loop keeps the timer until it is invalidated (or, for a one-shot timer, fired).
    void addTimer(std::shared_ptr<Timer> timer);

    // Work outside the loop whose completion will come back to it (network operations). While
    // any is in flight a manual clock does not jump ahead on its own.
    void beginExternalWork();
    void endExternalWork();
    int externalWorkInFlight() const;

    // For test fixtures: queued work not yet run, and dropping all queued work and timers.
    std::size_t pendingWorkCount() const;
    std::size_t discardPendingWork();

private:
    struct State;

    RunLoop();

    bool turn(const std::function<bool()>& done, Seconds realLimit, bool pollDone);
    bool runOne();
    void waitForWork(double realDeadline, bool pollDone);

    std::unique_ptr<State> m_state;

    friend RunLoop& detail::dispatchTimerLoop();
    friend void detail::shiftAllTimers(double delta);
};

}
