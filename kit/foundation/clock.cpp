/*
 * Holds the process clock, real or manual, in one mutex-guarded state, and tells the run loops
 * when it moves. Dates come from the system clock or from the manual time. Timers use the
 * timeline, which is the monotonic clock or that same manual time. Switching clocks measures the
 * jump of the timeline and shifts timers by it, and advancing wakes the run loops so due timers
 * fire.
 */
#include "kit/foundation/clock.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "kit/foundation/clock_detail.h"
#include "kit/foundation/thread_annotations.h"

namespace kit {

namespace {

struct ClockState {
    Mutex mutex;
    bool manual KIT_GUARDED_BY(mutex) { false };
    double manualNow KIT_GUARDED_BY(mutex) { 0 };
};

// Never destroyed: worker threads may read the clock while the process exits.
ClockState& state()
{
    static ClockState* s = new ClockState;
    return *s;
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double systemSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double timelineLocked(const ClockState& s) KIT_REQUIRES(s.mutex)
{
    return s.manual ? s.manualNow : monotonicSeconds();
}

// For example, with a monotonic timeline at 5000, installManual at 1.7e9 gives a delta of 1.7e9 -
// 5000, and shifting timers by that keeps their remaining time. Timers and run loops are touched
// only after the lock is released.
void switchClock(bool manual, double manualNow)
{
    double delta;
    {
        auto& s = state();
        kit::Locker lock(s.mutex);
        double before = timelineLocked(s);
        s.manual = manual;
        s.manualNow = manualNow;
        delta = timelineLocked(s) - before;
    }
    detail::shiftAllTimers(delta);
    detail::wakeAllRunLoops();
}

}

Date Clock::now()
{
    auto& s = state();
    kit::Locker lock(s.mutex);
    // Under the real clock the date is wall time, unlike the timeline, which is monotonic.
    return Date::fromSeconds(s.manual ? s.manualNow : systemSeconds());
}

void Clock::sleep(Seconds duration)
{
    // Written as !(duration > 0) so that NaN returns at once along with zero and negative
    // durations.
    if (!(duration > 0))
        return;
    if (isManual()) {
        advance(duration);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
}

void Clock::installManual(Date start)
{
    switchClock(true, start.secondsSince1970);
}

void Clock::installReal()
{
    switchClock(false, 0);
}

bool Clock::isManual()
{
    auto& s = state();
    kit::Locker lock(s.mutex);
    return s.manual;
}

void Clock::advance(Seconds duration)
{
    if (!(duration > 0))
        return;
    {
        auto& s = state();
        kit::Locker lock(s.mutex);
        if (!s.manual)
            return;
        s.manualNow += duration;
    }
    detail::wakeAllRunLoops();
}

namespace detail {

double clockTimeline()
{
    auto& s = state();
    kit::Locker lock(s.mutex);
    return timelineLocked(s);
}

void advanceManualClockTo(double timeline)
{
    {
        auto& s = state();
        kit::Locker lock(s.mutex);
        // Only moves a manual clock forward; a target at or behind the current time is ignored.
        if (!s.manual || timeline <= s.manualNow)
            return;
        s.manualNow = timeline;
    }
    wakeAllRunLoops();
}

}

}
