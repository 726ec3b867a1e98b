#include "kit/foundation/dispatch.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kit/foundation/run_loop.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/foundation/timer.h"

namespace kit::dispatch {

namespace {

constexpr int kMaxWorkers = 64;
// Idle workers leave after this long; a burst of blocking work does not keep 64 threads for ever.
constexpr std::chrono::seconds kIdleWorkerLifetime { 5 };
// Longest single wait, so that no time_point arithmetic overflows on "for ever".
constexpr Seconds kLongestWait = 3600;

// The queue whose work this thread is running (global pool or a serial queue's state).
thread_local const void* t_currentQueue = nullptr;

// `timeout` seconds of real time from now; none for an infinite time-out.
struct Deadline {
    explicit Deadline(Seconds timeout)
    {
        if (std::isnan(timeout) || timeout < 0)
            timeout = 0;
        forever = std::isinf(timeout);
        if (!forever)
            at += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
    }
    bool forever { false };
    std::chrono::steady_clock::time_point at { std::chrono::steady_clock::now() };
};

// One wait on `condition`, until it is signalled or the deadline comes; false, without
// waiting, once the deadline has passed. Callers test their condition around it (in their
// own scope, where the lock annotations can see the lock held).
bool waitOnce(std::condition_variable& condition, UniqueLocker& lock, const Deadline& deadline)
{
    auto now = std::chrono::steady_clock::now();
    if (!deadline.forever && now >= deadline.at)
        return false;
    auto slice = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kLongestWait));
    lock.waitUntil(condition, deadline.forever ? slice : std::min(slice, deadline.at));
    return true;
}

class MainQueue final : public Queue {
public:
    void async(Work work) override { RunLoop::main().post(std::move(work)); }
    const std::string& label() const override { return m_label; }
    bool isCurrent() const override { return RunLoop::isMainThread(); }

protected:
    std::function<void(Work)> poster() override
    {
        return [this](Work work) { async(std::move(work)); };
    }

private:
    const std::string m_label { "main" };
};

class GlobalQueue final : public Queue {
public:
    void async(Work work) override
    {
        bool addWorker = false;
        {
            Locker lock(m_mutex);
            m_tasks.push_back(std::move(work));
            // More waiting work than idle workers: every worker is busy, so add one.
            if (static_cast<int>(m_tasks.size()) > m_idle && m_threads < kMaxWorkers) {
                ++m_threads;
                addWorker = true;
            }
        }
        m_ready.notify_one();
        if (addWorker) {
            try {
                std::thread([this] { workerLoop(); }).detach();
            } catch (const std::system_error&) {
                // Out of threads: the workers already there take the work in turn.
                Locker lock(m_mutex);
                --m_threads;
            }
        }
    }

    // Runs on the calling thread: same effect as waiting for a worker, without taking one.
    void sync(Work work) override
    {
        const void* outer = std::exchange(t_currentQueue, this);
        work();
        t_currentQueue = outer;
    }

    const std::string& label() const override { return m_label; }
    bool isCurrent() const override { return t_currentQueue == this; }

protected:
    std::function<void(Work)> poster() override
    {
        return [this](Work work) { async(std::move(work)); };
    }

private:
    void workerLoop()
    {
        t_currentQueue = this;
        UniqueLocker lock(m_mutex);
        for (;;) {
            if (!m_tasks.empty()) {
                Work work = std::move(m_tasks.front());
                m_tasks.pop_front();
                lock.unlock();
                work();
                work = nullptr; // what it captured goes before the lock is taken again
                lock.lock();
                continue;
            }
            ++m_idle;
            auto idleUntil = std::chrono::steady_clock::now() + kIdleWorkerLifetime;
            while (m_tasks.empty() && lock.waitUntil(m_ready, idleUntil) != std::cv_status::timeout) { }
            bool gotWork = !m_tasks.empty();
            --m_idle;
            if (!gotWork) {
                --m_threads;
                return;
            }
        }
    }

    const std::string m_label { "global" };
    Mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Work> m_tasks KIT_GUARDED_BY(m_mutex);
    int m_idle KIT_GUARDED_BY(m_mutex) { 0 };
    int m_threads KIT_GUARDED_BY(m_mutex) { 0 };
};

struct SerialState {
    explicit SerialState(std::string name) : label(std::move(name)) { }

    const std::string label;
    Mutex mutex;
    std::condition_variable ready;
    std::deque<Queue::Work> tasks KIT_GUARDED_BY(mutex);
    bool closed KIT_GUARDED_BY(mutex) { false };
};

void serialLoop(const std::shared_ptr<SerialState>& state)
{
    t_currentQueue = state.get();
    UniqueLocker lock(state->mutex);
    for (;;) {
        while (state->tasks.empty() && !state->closed)
            lock.wait(state->ready);
        if (state->tasks.empty())
            return; // closed, and everything queued has run
        Queue::Work work = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

class SerialQueue final : public Queue, public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(std::string label)
        : m_state(std::make_shared<SerialState>(std::move(label)))
    {
        std::thread([state = m_state] { serialLoop(state); }).detach();
    }

    // The thread finishes what is queued, then ends; it is never joined, because the last
    // reference may go from work running on that very thread.
    ~SerialQueue() override
    {
        {
            Locker lock(m_state->mutex);
            m_state->closed = true;
        }
        m_state->ready.notify_all();
    }

    void async(Work work) override
    {
        {
            Locker lock(m_state->mutex);
            m_state->tasks.push_back(std::move(work));
        }
        m_state->ready.notify_one();
    }

    const std::string& label() const override { return m_state->label; }
    bool isCurrent() const override { return t_currentQueue == m_state.get(); }

protected:
    std::function<void(Work)> poster() override
    {
        return [self = shared_from_this()](Work work) { self->async(std::move(work)); };
    }

private:
    std::shared_ptr<SerialState> m_state;
};

}

void Queue::sync(Work work)
{
    if (isCurrent()) {
        work();
        return;
    }
    Semaphore done;
    async([&work, done]() mutable {
        work();
        done.signal();
    });
    done.wait();
}

void Queue::after(Seconds delay, Work work)
{
    if (this == &dispatch::main()) {
        Timer::scheduledOn(RunLoop::main(), delay, false, std::move(work));
        return;
    }
    Timer::scheduledOn(detail::dispatchTimerLoop(), delay, false,
        [post = poster(), work = std::move(work)]() { post(work); });
}

// Never destroyed: worker threads use them while the process exits.
Queue& main()
{
    static MainQueue* queue = new MainQueue;
    return *queue;
}

Queue& global()
{
    static GlobalQueue* queue = new GlobalQueue;
    return *queue;
}

std::shared_ptr<Queue> serial(std::string label)
{
    return std::make_shared<SerialQueue>(std::move(label));
}

struct Group::State {
    Mutex mutex;
    std::condition_variable zero;
    long count KIT_GUARDED_BY(mutex) { 0 };
    std::vector<std::pair<std::function<void(Queue::Work)>, Queue::Work>> notifications KIT_GUARDED_BY(mutex);
};

Group::Group()
    : m_state(std::make_shared<State>())
{
}

void Group::enter()
{
    Locker lock(m_state->mutex);
    ++m_state->count;
}

void Group::leave()
{
    decltype(State::notifications) due;
    {
        Locker lock(m_state->mutex);
        if (m_state->count == 0)
            return;
        if (--m_state->count > 0)
            return;
        due.swap(m_state->notifications);
    }
    m_state->zero.notify_all();
    for (auto& [post, work] : due)
        post(std::move(work));
}

void Group::async(Queue& queue, Queue::Work work)
{
    enter();
    queue.async([group = *this, work = std::move(work)]() mutable {
        work();
        group.leave();
    });
}

void Group::notify(Queue& queue, Queue::Work work)
{
    {
        Locker lock(m_state->mutex);
        if (m_state->count > 0) {
            m_state->notifications.emplace_back(queue.poster(), std::move(work));
            return;
        }
    }
    queue.async(std::move(work));
}

bool Group::wait(Seconds timeout)
{
    UniqueLocker lock(m_state->mutex);
    Deadline deadline(timeout);
    while (m_state->count != 0) {
        if (!waitOnce(m_state->zero, lock, deadline))
            return false;
    }
    return true;
}

struct Semaphore::State {
    Mutex mutex;
    std::condition_variable available;
    long count KIT_GUARDED_BY(mutex) { 0 };
};

Semaphore::Semaphore(long initial)
    : m_state(std::make_shared<State>())
{
    m_state->count = initial;
}

void Semaphore::signal()
{
    {
        Locker lock(m_state->mutex);
        ++m_state->count;
    }
    m_state->available.notify_one();
}

bool Semaphore::wait(Seconds timeout)
{
    UniqueLocker lock(m_state->mutex);
    Deadline deadline(timeout);
    while (m_state->count <= 0) {
        if (!waitOnce(m_state->available, lock, deadline))
            return false;
    }
    --m_state->count;
    return true;
}

void once(std::once_flag& flag, const std::function<void()>& work)
{
    std::call_once(flag, work);
}

void performOnMainThread(std::function<void()> work, bool waitUntilDone)
{
    if (waitUntilDone)
        main().sync(std::move(work));
    else
        main().async(std::move(work));
}

}
