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

// Waits on `cv` until `ready()` or `timeout` seconds of real time; the result of ready().
template<typename Ready>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Seconds timeout, Ready ready)
{
    if (std::isnan(timeout) || timeout < 0)
        timeout = 0;
    auto deadline = std::chrono::steady_clock::now();
    bool forever = std::isinf(timeout);
    if (!forever)
        deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
    while (!ready()) {
        auto now = std::chrono::steady_clock::now();
        if (!forever && now >= deadline)
            return false;
        auto slice = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kLongestWait));
        cv.wait_until(lock, forever ? slice : std::min(slice, deadline));
    }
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
            std::lock_guard lock(m_mutex);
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
                std::lock_guard lock(m_mutex);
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
        std::unique_lock lock(m_mutex);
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
            bool gotWork = m_ready.wait_for(lock, kIdleWorkerLifetime, [this] { return !m_tasks.empty(); });
            --m_idle;
            if (!gotWork) {
                --m_threads;
                return;
            }
        }
    }

    const std::string m_label { "global" };
    std::mutex m_mutex; // guards m_tasks, m_idle and m_threads
    std::condition_variable m_ready;
    std::deque<Work> m_tasks;
    int m_idle { 0 };
    int m_threads { 0 };
};

struct SerialState {
    explicit SerialState(std::string name) : label(std::move(name)) { }

    const std::string label;
    std::mutex mutex; // guards tasks and closed
    std::condition_variable ready;
    std::deque<Queue::Work> tasks;
    bool closed { false };
};

void serialLoop(const std::shared_ptr<SerialState>& state)
{
    t_currentQueue = state.get();
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->ready.wait(lock, [&] { return !state->tasks.empty() || state->closed; });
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
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
        }
        m_state->ready.notify_all();
    }

    void async(Work work) override
    {
        {
            std::lock_guard lock(m_state->mutex);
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
    std::mutex mutex; // guards count and notifications
    std::condition_variable zero;
    long count { 0 };
    std::vector<std::pair<std::function<void(Queue::Work)>, Queue::Work>> notifications;
};

Group::Group()
    : m_state(std::make_shared<State>())
{
}

void Group::enter()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->count;
}

void Group::leave()
{
    decltype(State::notifications) due;
    {
        std::lock_guard lock(m_state->mutex);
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
        std::lock_guard lock(m_state->mutex);
        if (m_state->count > 0) {
            m_state->notifications.emplace_back(queue.poster(), std::move(work));
            return;
        }
    }
    queue.async(std::move(work));
}

bool Group::wait(Seconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    return waitFor(m_state->zero, lock, timeout, [this] { return m_state->count == 0; });
}

struct Semaphore::State {
    std::mutex mutex; // guards count
    std::condition_variable available;
    long count { 0 };
};

Semaphore::Semaphore(long initial)
    : m_state(std::make_shared<State>())
{
    m_state->count = initial;
}

void Semaphore::signal()
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->count;
    }
    m_state->available.notify_one();
}

bool Semaphore::wait(Seconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    if (!waitFor(m_state->available, lock, timeout, [this] { return m_state->count > 0; }))
        return false;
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
