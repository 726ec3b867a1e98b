/*
 * Hands operations to the engine in the order they were added, keeping at most m_maxConcurrent
 * running. addOperation and setMaxConcurrentOperationCount update the state and call
 * startWhatFits. Each started operation gets an onFinished hook that the engine runs on a network
 * thread. That hook calls operationFinished, which frees a slot, starts the next waiting operation
 * and wakes waiters.
 */
#include "kit/net/operation_queue.h"

#include <vector>

#include "kit/net/internal/engine.h"

namespace kit::net {

std::shared_ptr<OperationQueue> OperationQueue::create()
{
    return std::make_shared<OperationQueue>(Passkey {});
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    // An operation that has already started is refused, because its onFinished hook must be set
    // before start.
    if (!operation || operation->isStarted())
        return;
    std::unique_lock lock(m_mutex);
    m_waiting.push_back(std::move(operation));
    startWhatFits(lock);
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::unique_lock lock(m_mutex);
    m_maxConcurrent = count;
    startWhatFits(lock);
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxConcurrent;
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size() + m_runningCount;
}

void OperationQueue::cancelAllOperations()
{
    std::vector<std::shared_ptr<Operation>> all;
    {
        std::lock_guard lock(m_mutex);
        // The operations are copied under the lock and cancelled outside it, since cancel calls
        // into the engine.
        all.assign(m_waiting.begin(), m_waiting.end());
        for (auto& weak : m_running)
            if (auto operation = weak.lock())
                all.push_back(std::move(operation));
    }
    // Waiting ones end as soon as they are started, with the cancel error.
    for (auto& operation : all)
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting.empty() && m_runningCount == 0; });
}

void OperationQueue::startWhatFits(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::shared_ptr<Operation>> toStart;
    // A negative maximum means no limit. With a maximum of 2 and three operations added, two start
    // and the third waits until a finish brings the count down to 1.
    while (!m_waiting.empty() && (m_maxConcurrent < 0 || m_runningCount < static_cast<std::size_t>(m_maxConcurrent))) {
        auto operation = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_runningCount;
        // m_running holds weak pointers only so cancelAllOperations can reach running operations,
        // and expired ones are pruned here. The count is kept separately and drops only when a
        // finish is reported.
        std::erase_if(m_running, [](const std::weak_ptr<Operation>& w) { return w.expired(); });
        m_running.push_back(operation);
        // The engine tells the queue on a network thread; the queue may be gone by then.
        internal::Engine::coreOf(*operation).onFinished = [weak = weak_from_this()] {
            if (auto queue = weak.lock())
                queue->operationFinished();
        };
        toStart.push_back(std::move(operation));
    }
    // start() runs with the mutex released, so a finish report entering operationFinished, which
    // takes this mutex, is not blocked by it. The mutex is locked again before returning because
    // the caller's lock expects to own it.
    lock.unlock();
    for (auto& operation : toStart)
        operation->start();
    lock.lock();
}

void OperationQueue::operationFinished()
{
    std::unique_lock lock(m_mutex);
    --m_runningCount;
    startWhatFits(lock);
    // Waiters are notified after startWhatFits, so they see the waiting list already moved into
    // the running count.
    m_changed.notify_all();
}

}
