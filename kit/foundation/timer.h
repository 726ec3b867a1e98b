#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "kit/foundation/clock.h"
#include "kit/foundation/thread_annotations.h"

namespace kit {

class RunLoop;

// Fires once or repeatedly on the run loop that started it. Times are read from the run loop's
// clock, so a test with a manual clock fires it without waiting. A repeating timer that fell
// behind fires once and keeps to its own rhythm (missed beats are skipped).
class Timer final : public std::enable_shared_from_this<Timer> {
    struct Passkey { }; // only the factories make timers, yet make_shared can reach the constructor

public:
    // On the calling thread's run loop.
    static std::shared_ptr<Timer> scheduled(Seconds interval, bool repeats, std::function<void()> onFire);
    static std::shared_ptr<Timer> scheduledOn(RunLoop& loop, Seconds interval, bool repeats, std::function<void()> onFire);
    Timer(Passkey, Seconds interval, bool repeats, std::function<void()> onFire);

    // Runs the callback now (a one-shot timer is then invalid). Thread-safe with invalidate().
    void fire();
    // After this returns the callback is not started again; a call already running finishes.
    void invalidate();
    bool isValid() const;

    Seconds interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }

private:
    const Seconds m_interval;
    const bool m_repeats;
    mutable Mutex m_mutex;
    bool m_valid KIT_GUARDED_BY(m_mutex) { true };
    std::shared_ptr<const std::function<void()>> m_onFire KIT_GUARDED_BY(m_mutex);
};

}
