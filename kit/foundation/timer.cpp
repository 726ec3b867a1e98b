/*
 * Makes timers with a corrected interval, registers them with a run loop, and runs or cancels
 * their callback under a mutex. The callback sits in a shared pointer that fire() copies under the
 * lock and calls after releasing it. A concurrent invalidate() therefore cannot destroy a callback
 * that is running, and a callback can invalidate its own timer without deadlocking. A one-shot
 * timer drops its callback on its first fire.
 */
#include "kit/foundation/timer.h"

#include <cmath>

#include "kit/foundation/run_loop.h"

namespace kit {

namespace {

// A repeating timer with no interval would keep its loop busy for ever.
constexpr Seconds kShortestRepeat = 1e-4;

// NaN or a negative interval becomes 0. A repeating timer is then raised to at least 1e-4, so
// repeats with 0 gives 1e-4, while a one-shot 0 stays 0.
Seconds saneInterval(Seconds interval, bool repeats)
{
    if (std::isnan(interval) || interval < 0)
        interval = 0;
    return repeats && interval < kShortestRepeat ? kShortestRepeat : interval;
}

}

Timer::Timer(Passkey, Seconds interval, bool repeats, std::function<void()> onFire)
    : m_interval(saneInterval(interval, repeats))
    , m_repeats(repeats)
    , m_onFire(std::make_shared<const std::function<void()>>(std::move(onFire)))
{
}

std::shared_ptr<Timer> Timer::scheduled(Seconds interval, bool repeats, std::function<void()> onFire)
{
    return scheduledOn(RunLoop::current(), interval, repeats, std::move(onFire));
}

std::shared_ptr<Timer> Timer::scheduledOn(RunLoop& loop, Seconds interval, bool repeats, std::function<void()> onFire)
{
    auto timer = std::make_shared<Timer>(Passkey {}, interval, repeats, std::move(onFire));
    loop.addTimer(timer);
    return timer;
}

void Timer::fire()
{
    std::shared_ptr<const std::function<void()>> onFire;
    {
        kit::Locker lock(m_mutex);
        if (!m_valid)
            return;
        // The copy keeps the callback and its captures alive after m_onFire is reset here or by
        // invalidate().
        onFire = m_onFire;
        if (!m_repeats) {
            m_valid = false;
            m_onFire.reset();
        }
    }
    // The call runs outside the lock, so it may call invalidate() or fire() on this timer. An
    // empty function is skipped rather than throwing.
    if (*onFire)
        (*onFire)();
}

void Timer::invalidate()
{
    std::shared_ptr<const std::function<void()>> dropped;
    {
        kit::Locker lock(m_mutex);
        m_valid = false;
        dropped = std::move(m_onFire);
    }
    // The callback (and what it captured) is released here, outside the lock.
}

bool Timer::isValid() const
{
    kit::Locker lock(m_mutex);
    return m_valid;
}

}
