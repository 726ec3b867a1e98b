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
    m_waiting.push_back(std::move(operation));
    startWhatFits(lock);
}

void TaskOperationQueue::cancelAllOperations()
{
    std::deque<std::shared_ptr<TaskOperation>> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_waiting);
        for (auto& operation : m_running)
            operation->cancel();
    }
    for (auto& operation : dropped)
        operation->cancel();
}

std::size_t TaskOperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size() + m_running.size();
}

void TaskOperationQueue::startWhatFits(std::unique_lock<std::mutex>&)
{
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
        if (!operation->isCancelled())
            operation->main();
        auto queue = weak.lock();
        if (!queue)
            return;
        std::unique_lock lock(queue->m_mutex);
        auto found = std::find(queue->m_running.begin(), queue->m_running.end(), operation);
        if (found != queue->m_running.end())
            queue->m_running.erase(found);
        operation.reset();
        // The slot just freed goes to the next waiting operation on this same worker: a block
        // of a large file does not wait for another thread to wake up.
        if (!queue->m_waiting.empty() && int(queue->m_running.size()) < queue->m_maxConcurrent) {
            operation = std::move(queue->m_waiting.front());
            queue->m_waiting.pop_front();
            queue->m_running.push_back(operation);
        }
        queue->startWhatFits(lock);
    }
}
