/*
 * Runs TaskOperations on workers of the global dispatch pool under a concurrency limit. Under one
 * mutex, each operation sits in the waiting list, the running list (where it holds a slot) or the
 * taken list (claimed by a running operation to follow it). addOperation queues an operation and
 * starts what fits. Each worker in runOn runs its operation, gives up the slot, then carries on in
 * the same thread with the taken operation or the next waiting one. cancelAllOperations flags the
 * running and taken operations, and cancels the waiting ones after releasing the lock.
 */
#include "tasks/task_operation_queue.h"

#include <algorithm>
#include <utility>

#include "kit/foundation/dispatch.h"

std::shared_ptr<TaskOperationQueue> TaskOperationQueue::create(int maxConcurrentOperationCount)
{
    // A limit below one would never run anything; one at a time is the least that works.
    return std::make_shared<TaskOperationQueue>(Passkey {}, std::max(1, maxConcurrentOperationCount));
}

void TaskOperationQueue::addOperation(std::shared_ptr<TaskOperation> operation)
{
    if (!operation)
        return;
    std::unique_lock lock(m_mutex);
    // The back-reference is weak, so a queued operation does not keep its queue alive.
    operation->m_queue = weak_from_this();
    m_waiting.push_back(std::move(operation));
    startWhatFits(lock);
}

std::shared_ptr<TaskOperation> TaskOperation::takeNext(const std::function<bool(const TaskOperation&)>& fits)
{
    auto queue = m_queue.lock();
    return queue ? queue->takeNext(*this, fits) : nullptr;
}

std::shared_ptr<TaskOperation> TaskOperationQueue::takeNext(TaskOperation& current,
    const std::function<bool(const TaskOperation&)>& fits)
{
    std::lock_guard lock(m_mutex);
    // Only the front of the waiting line is offered, so taking never jumps the order, and each
    // operation takes at most one.
    if (current.m_next || m_waiting.empty() || !fits(*m_waiting.front()))
        return nullptr;
    auto running = std::find_if(m_running.begin(), m_running.end(), [&](const auto& operation) { return operation.get() == &current; });
    if (running == m_running.end())
        return nullptr;
    current.m_next = std::move(m_waiting.front());
    m_waiting.pop_front();
    // Kept in m_taken so operationCount still counts it and cancelAllOperations still reaches it.
    m_taken.push_back(current.m_next);
    return current.m_next;
}

void TaskOperationQueue::cancelAllOperations()
{
    std::deque<std::shared_ptr<TaskOperation>> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_waiting);
        // Taken ones stay until the worker they wait for skips them.
        for (auto& operation : m_running)
            operation->cancel();
        for (auto& operation : m_taken)
            operation->cancel();
    }
    // Cancelled outside the mutex, so an overriding cancel() runs without the queue locked.
    for (auto& operation : dropped)
        operation->cancel();
}

std::size_t TaskOperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size() + m_running.size() + m_taken.size();
}

void TaskOperationQueue::startWhatFits(std::unique_lock<std::mutex>&)
{
    // With a limit of 2, one running and three waiting, one more starts here and two keep waiting.
    while (!m_waiting.empty() && int(m_running.size()) < m_maxConcurrent) {
        auto operation = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_running.push_back(operation);
        std::weak_ptr<TaskOperationQueue> weak = weak_from_this();
        kit::dispatch::global().async([weak, operation] { runOn(weak, operation); });
    }
}

void TaskOperationQueue::runOn(const std::weak_ptr<TaskOperationQueue>& weak, std::shared_ptr<TaskOperation> operation)
{
    while (operation) {
        // A cancelled operation skips main() but still passes through the bookkeeping below, which
        // frees its slot.
        if (!operation->isCancelled())
            operation->main();
        auto queue = weak.lock();
        if (!queue)
            return;
        std::unique_lock lock(queue->m_mutex);
        auto found = std::find(queue->m_running.begin(), queue->m_running.end(), operation);
        if (found != queue->m_running.end())
            queue->m_running.erase(found);
        auto next = std::move(operation->m_next);
        operation.reset();
        // The slot just freed goes to the operation this one took, else to the next waiting
        // one, on this same worker: a block of a large file does not wait for another thread
        // to wake up.
        if (next) {
            auto taken = std::find(queue->m_taken.begin(), queue->m_taken.end(), next);
            if (taken != queue->m_taken.end())
                queue->m_taken.erase(taken);
            // No slot check is needed: the erase above freed the slot this operation now takes
            // over.
            queue->m_running.push_back(next);
            operation = std::move(next);
        } else if (!queue->m_waiting.empty() && int(queue->m_running.size()) < queue->m_maxConcurrent) {
            operation = std::move(queue->m_waiting.front());
            queue->m_waiting.pop_front();
            queue->m_running.push_back(operation);
        }
        // Slots still free after this choice go to further waiting operations on new workers; the
        // loop ends when nothing was chosen.
        queue->startWhatFits(lock);
    }
}
