/*
 * Runs posted tasks and timers on a per-thread event loop and waits on a condition variable when
 * there is nothing to do. Every RunLoop enters a process-wide registry so that clock code can wake
 * all loops or shift all their timers. turn drives run, runFor and runUntil: it checks the done
 * condition and a real-time deadline, runs one unit of work through runOne, and otherwise either
 * advances a manual clock or waits in waitForWork. Timer due times are on detail::clockTimeline,
 * while deadlines use steady_clock seconds.
 */
#include "kit/foundation/run_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kit/foundation/clock_detail.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/foundation/timer.h"

namespace kit {

namespace {

// How often a waiting loop looks at its `done` condition, which another thread may have made
// true without waking the loop.
constexpr double kPollSlice = 0.002;
// Longest single wait, so that no time_point arithmetic overflows on "for ever".
constexpr double kLongestWait = 3600;

std::thread::id& mainThreadId()
{
    // Fixed by the first call; g_mainThreadRecorded makes that call happen during static
    // initialisation.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

// Recorded during static initialisation, which runs on the thread that then runs main().
[[maybe_unused]] const bool g_mainThreadRecorded = (mainThreadId(), true);

double realNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Registry {
    Mutex mutex;
    std::vector<RunLoop*> loops KIT_GUARDED_BY(mutex);
};

// Never destroyed: loops on exiting threads unregister while the process may be exiting.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// Set once, when dispatchTimerLoop first runs; turn reads it so that the main loop's manual-clock
// jumps also account for that loop's timers.
std::atomic<RunLoop*> g_dispatchTimerLoop { nullptr };
// Lets current() on the dispatch thread return the loop that thread runs instead of creating a
// thread-local one.
thread_local RunLoop* t_adoptedLoop = nullptr;

}

struct RunLoop::State {
    struct TimerEntry {
        double due;
        std::shared_ptr<Timer> timer;
    };

    mutable Mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks KIT_GUARDED_BY(mutex);
    std::vector<TimerEntry> timers KIT_GUARDED_BY(mutex);
    bool woken KIT_GUARDED_BY(mutex) { false };

    // Counts stop() calls not yet consumed; each run() consumes one, so a stop issued before run()
    // is not lost.
    std::atomic<int> stopRequests { 0 };
    // While this is nonzero the main loop never jumps a manual clock, because outside work may
    // still post something earlier.
    std::atomic<int> externalWork { 0 };
    bool jumpsManualClock { false }; // set once, before the loop is shared

    // Drops invalidated timers; the earliest due time of the rest.
    std::optional<double> earliestDueLocked() KIT_REQUIRES(mutex)
    {
        std::erase_if(timers, [](const TimerEntry& e) { return !e.timer->isValid(); });
        std::optional<double> earliest;
        for (auto& e : timers)
            if (!earliest || e.due < *earliest)
                earliest = e.due;
        return earliest;
    }

    std::optional<double> earliestDue()
    {
        Locker lock(mutex);
        return earliestDueLocked();
    }
};

RunLoop::RunLoop()
    : m_state(std::make_unique<State>())
{
    auto& r = registry();
    Locker lock(r.mutex);
    r.loops.push_back(this);
}

RunLoop::~RunLoop()
{
    {
        auto& r = registry();
        Locker lock(r.mutex);
        std::erase(r.loops, this);
    }
    // Work still queued is dropped with the state, after the loop left the registry.
}

RunLoop& RunLoop::main()
{
    static RunLoop* loop = [] {
        auto* l = new RunLoop;
        // Only the main loop gets this flag, so only it advances a manual clock.
        l->m_state->jumpsManualClock = true;
        return l;
    }();
    return *loop;
}

RunLoop& RunLoop::current()
{
    if (t_adoptedLoop)
        return *t_adoptedLoop;
    if (isMainThread())
        return main();
    // Created lazily and destroyed when its thread exits, and destruction removes it from the
    // registry.
    thread_local std::unique_ptr<RunLoop> loop;
    if (!loop)
        loop.reset(new RunLoop);
    return *loop;
}

bool RunLoop::isMainThread()
{
    return std::this_thread::get_id() == mainThreadId();
}

bool RunLoop::runUntil(const std::function<bool()>& done, Seconds realLimit)
{
    return turn(done, realLimit, true);
}

void RunLoop::runFor(Seconds realSeconds)
{
    turn(nullptr, realSeconds, false);
}

void RunLoop::runUntilIdle()
{
    // Stops as soon as no timer is due and no task is queued; timers due in the future do not keep
    // it running.
    while (runOne()) { }
}

void RunLoop::run()
{
    auto& stops = m_state->stopRequests;
    // Consumes exactly one stop request. The compare-exchange retries with the refreshed count, so
    // after two stop() calls two successive run() calls each return once.
    turn([&stops] {
        int pending = stops.load();
        while (pending > 0) {
            if (stops.compare_exchange_weak(pending, pending - 1))
                return true;
        }
        return false;
    },
        std::numeric_limits<Seconds>::infinity(), false);
}

void RunLoop::stop()
{
    m_state->stopRequests.fetch_add(1);
    wakeUp();
}

void RunLoop::post(std::function<void()> work)
{
    {
        Locker lock(m_state->mutex);
        m_state->tasks.push_back(std::move(work));
    }
    m_state->wake.notify_all();
}

void RunLoop::wakeUp()
{
    {
        Locker lock(m_state->mutex);
        m_state->woken = true;
    }
    m_state->wake.notify_all();
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer)
{
    if (!timer)
        return;
    // Measured on the clock timeline, which may be manual; the first firing comes one interval
    // after the timer is added.
    double due = detail::clockTimeline() + timer->interval();
    {
        Locker lock(m_state->mutex);
        m_state->timers.push_back({ due, std::move(timer) });
    }
    // A waiting loop may now have to wake sooner.
    wakeUp();
}

void RunLoop::beginExternalWork()
{
    m_state->externalWork.fetch_add(1);
}

void RunLoop::endExternalWork()
{
    m_state->externalWork.fetch_sub(1);
    wakeUp();
}

int RunLoop::externalWorkInFlight() const
{
    return m_state->externalWork.load();
}

std::size_t RunLoop::pendingWorkCount() const
{
    Locker lock(m_state->mutex);
    return m_state->tasks.size();
}

std::size_t RunLoop::discardPendingWork()
{
    std::deque<std::function<void()>> tasks;
    std::vector<State::TimerEntry> timers;
    {
        Locker lock(m_state->mutex);
        tasks.swap(m_state->tasks);
        timers.swap(m_state->timers);
    }
    // Released outside the lock: what they captured may post to this loop as it goes.
    for (auto& e : timers)
        e.timer->invalidate();
    // Only tasks are counted; the dropped timers are not included.
    return tasks.size();
}

bool RunLoop::turn(const std::function<bool()>& done, Seconds realLimit, bool pollDone)
{
    // A NaN limit acts as zero: done is checked once, the deadline has already passed, and nothing
    // runs.
    double deadline = realNow() + (std::isnan(realLimit) ? 0 : realLimit);
    for (;;) {
        // done is checked before the deadline, so a condition that is already true yields true
        // even with a zero limit.
        if (done && done())
            return true;
        if (realNow() >= deadline)
            return false;
        // One unit of work per pass, so done and the deadline are checked again between each task
        // or timer.
        if (runOne())
            continue;
        if (m_state->jumpsManualClock && Clock::isManual() && m_state->externalWork.load() == 0) {
            // Nothing to do but wait for a timer: under a manual clock, go straight to it.
            std::optional<double> next = m_state->earliestDue();
            if (RunLoop* timers = g_dispatchTimerLoop.load()) {
                if (auto other = timers->m_state->earliestDue(); other && (!next || *other < *next))
                    next = other;
            }
            // A jump only goes forward. If the earliest timer is already due, for example one on
            // the dispatch loop that its own thread fires, the loop waits instead.
            if (next && *next > detail::clockTimeline()) {
                detail::advanceManualClockTo(*next);
                continue;
            }
        }
        waitForWork(deadline, pollDone);
    }
}

bool RunLoop::runOne()
{
    std::shared_ptr<Timer> timer;
    std::function<void()> task;
    {
        double now = detail::clockTimeline();
        Locker lock(m_state->mutex);
        auto& timers = m_state->timers;
        std::erase_if(timers, [](const State::TimerEntry& e) { return !e.timer->isValid(); });
        auto due = std::min_element(timers.begin(), timers.end(),
            [](const State::TimerEntry& a, const State::TimerEntry& b) { return a.due < b.due; });
        // A due timer is taken before any queued task.
        if (due != timers.end() && due->due <= now) {
            timer = due->timer;
            if (timer->repeats()) {
                double interval = timer->interval();
                double next = due->due + interval;
                if (next <= now)
                    next = now + interval - std::fmod(now - due->due, interval);
                due->due = next;
            } else {
                timers.erase(due);
            }
        } else if (!m_state->tasks.empty()) {
            task = std::move(m_state->tasks.front());
            m_state->tasks.pop_front();
        } else {
            return false;
        }
    }
    // Runs outside the lock, so a callback can post work or add timers to this same loop without
    // deadlocking.
    if (timer)
        timer->fire();
    else if (task)
        task();
    return true;
}

void RunLoop::waitForWork(double realDeadline, bool pollDone)
{
    double now = realNow();
    double until = std::min(realDeadline, now + kLongestWait);
    if (pollDone)
        until = std::min(until, now + kPollSlice);
    bool manual = Clock::isManual();
    double timeline = detail::clockTimeline();

    UniqueLocker lock(m_state->mutex);
    // A manual timeline does not move with real time, so timer due times cannot bound a real wait.
    if (!manual) {
        if (auto next = m_state->earliestDueLocked())
            until = std::min(until, now + std::max(0.0, *next - timeline));
    }
    auto wakeAt = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::max(0.0, until - now)));
    // Leaves on a wake flag, a queued task or the timeout, and re-waits after a spurious wakeup.
    // Clearing woken afterwards means one wakeUp ends one wait.
    while (!m_state->woken && m_state->tasks.empty() && lock.waitUntil(m_state->wake, wakeAt) != std::cv_status::timeout) { }
    m_state->woken = false;
}

namespace detail {

RunLoop& dispatchTimerLoop()
{
    static RunLoop* loop = [] {
        auto* l = new RunLoop;
        // Stored before the thread starts, so turn can see this loop's timers even before the loop
        // first runs.
        g_dispatchTimerLoop.store(l);
        std::thread([l] {
            t_adoptedLoop = l;
            l->run();
        }).detach();
        return l;
    }();
    return *loop;
}

void wakeAllRunLoops()
{
    auto& r = registry();
    Locker lock(r.mutex);
    for (RunLoop* loop : r.loops)
        loop->wakeUp();
}

void shiftAllTimers(double delta)
{
    // A zero delta needs no change.
    if (delta == 0)
        return;
    auto& r = registry();
    Locker lock(r.mutex);
    for (RunLoop* loop : r.loops) {
        auto* state = loop->m_state.get();
        // The registry lock is taken before each loop's lock, the same order wakeAllRunLoops uses
        // through wakeUp.
        Locker loopLock(state->mutex);
        for (auto& e : state->timers)
            e.due += delta;
    }
}

}

}
