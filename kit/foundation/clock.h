#pragma once

#include "kit/foundation/value.h"

namespace kit {

using Seconds = double;

// The run loop's clock: what timers, after() and the current date read. Real by default;
// a test installs a manual clock and moves it forward, so timed work fires without waiting.
// Deadlines of RunLoop::runUntil, semaphore and group waits, and network time-outs are real
// time whichever clock is installed.
class Clock {
public:
    static Date now();

    // Blocks the calling thread on the real clock; under a manual clock it only advances it
    // (and returns at once), so code that pauses costs a test no time.
    static void sleep(Seconds duration);

    // Timers keep the time left before they fire across a switch of clocks.
    static void installManual(Date start);
    static void installReal();
    static bool isManual();

    // Moves a manual clock forward (never back) and wakes the run loops so that timers now due
    // fire on their next turn. Does nothing under the real clock.
    static void advance(Seconds duration);
};

}
