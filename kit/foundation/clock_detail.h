#pragma once

// Between the clock and the run loops; not for use outside kit/foundation.

namespace kit::detail {

// The time line timers are scheduled on, in seconds: the manual clock's date when one is
// installed, else a monotonic reading (so a change of the system date moves no timer).
double clockTimeline();

// Moves a manual clock forward to `timeline` if it is behind it.
void advanceManualClockTo(double timeline);

// Run loops: woken when the clock moves; their timers shifted when the clock is switched.
void wakeAllRunLoops();
void shiftAllTimers(double delta);

}
