/*
 * Runs operations with a cap on how many run at once. addOperation starts an operation straight
 * away while fewer than the cap are running, and otherwise puts it in the waiting list. An
 * operation's cancel reports to its owning queue through operationDone, which frees its slot and
 * starts the next waiting one. All queues share one recursive lock over their lists, and
 * operations are started only after that lock is released. One operation may stand in the waiting
 * list more than once, and m_waitingCopies counts its entries.
 */
#include "engine/pq_operation.h"

#include <algorithm>

void PQOperation::runInQueue(const std::shared_ptr<PQOperationQueue>& queue)
{
    // Cleared on each run, so an operation cancelled earlier can be queued and started again.
    m_isCanceled = false;
    setQueue(queue);
    start();
}

void PQOperation::cancel()
{
    m_isCanceled = true;
    // The queue is held weakly; once it is gone, cancel only sets the flag.
    if (auto owner = queue())
        owner->operationDone(sharedAs<PQOperation>());
}

std::shared_ptr<PQOperationQueue> PQOperation::queue() const
{
    std::scoped_lock lock(m_mutex);
    return m_queue.lock();
}

void PQOperation::setQueue(const std::shared_ptr<PQOperationQueue>& queue)
{
    std::scoped_lock lock(m_mutex);
    m_queue = queue;
}

std::shared_ptr<PQOperationQueue> PQOperationQueue::create()
{
    return std::make_shared<PQOperationQueue>(Passkey {});
}

std::recursive_mutex& PQOperationQueue::listLock()
{
    static auto* lock = new std::recursive_mutex; // never destroyed: queues live until exit
    return *lock;
}

void PQOperationQueue::addOperation(const std::shared_ptr<PQOperation>& operation)
{
    if (!operation)
        return;
    // Set before the lists are touched, so an operation cancelled as soon as it starts already
    // finds its queue.
    operation->setQueue(sharedAs<PQOperationQueue>());
    bool runNow = false;
    {
        std::scoped_lock lock(listLock());
        // With a cap of 2 and two operations running, a third one waits.
        runNow = std::int64_t(m_runningQueue.size()) < m_maxConcurrentOperationCount;
        if (runNow) {
            m_runningQueue.push_back(operation);
        } else {
            m_waittingQueue.push_back(operation);
            ++m_waitingCopies[operation.get()];
        }
    }
    // Started outside the lock, since start may end at once and call back into operationDone.
    if (runNow)
        runOperation(operation);
}

void PQOperationQueue::runOperation(const std::shared_ptr<PQOperation>& operation)
{
    operation->runInQueue(sharedAs<PQOperationQueue>());
}

void PQOperationQueue::operationDone(const std::shared_ptr<PQOperation>& operation)
{
    {
        std::scoped_lock lock(listLock());
        std::erase(m_runningQueue, operation);
        // A non-zero erase means the operation still stood waiting; every copy of it then leaves
        // the list.
        if (m_waitingCopies.erase(operation.get()))
            std::erase(m_waittingQueue, operation);
    }
    runNext();
}

void PQOperationQueue::runNext()
{
    std::shared_ptr<PQOperation> next;
    {
        std::scoped_lock lock(listLock());
        // Starts at most one operation per call.
        if (std::int64_t(m_runningQueue.size()) >= m_maxConcurrentOperationCount || m_waittingQueue.empty())
            return;
        next = m_waittingQueue.front();
        m_waittingQueue.pop_front();
        // One copy taken lowers the count by one, so a later operationDone still finds the copies
        // that remain.
        if (auto copies = m_waitingCopies.find(next.get()); copies != m_waitingCopies.end() && --copies->second == 0)
            m_waitingCopies.erase(copies);
        m_runningQueue.push_back(next);
    }
    runOperation(next);
}

PQOperationQueue::Operations PQOperationQueue::cancelAllOperations()
{
    Operations dropped;
    Operations running;
    {
        std::scoped_lock lock(listLock());
        // Copies are returned as they stood, so one operation may appear more than once.
        dropped.assign(m_waittingQueue.begin(), m_waittingQueue.end());
        m_waittingQueue.clear();
        m_waitingCopies.clear();
        running = m_runningQueue;
    }
    // Each cancel calls operationDone, but the waiting list is already empty, so nothing starts in
    // their place.
    for (auto& operation : running)
        operation->cancel();
    return dropped;
}

PQOperationQueue::Operations PQOperationQueue::dropMatching(Match match, const kit::Text& taskId)
{
    auto matches = [&](const std::shared_ptr<PQOperation>& operation) {
        auto record = operation->getTaskInfo();
        if (!record || !taskId)
            return false;
        // A missing record or id matches nothing.
        return (match == Match::TaskId ? record->taskId : record->parentTaskId) == taskId;
    };
    Operations dropped;
    Operations running;
    {
        std::scoped_lock lock(listLock());
        // Each dropped operation once, however often it stands in the list.
        for (auto& operation : m_waittingQueue) {
            // Erasing the count makes later copies of the same operation fail this test, and
            // erase_if below then removes every copy.
            if (m_waitingCopies.contains(operation.get()) && matches(operation)) {
                m_waitingCopies.erase(operation.get());
                dropped.push_back(operation);
            }
        }
        std::erase_if(m_waittingQueue, [&](const auto& operation) { return !m_waitingCopies.contains(operation.get()); });
        std::copy_if(m_runningQueue.begin(), m_runningQueue.end(), std::back_inserter(running), matches);
    }
    // A waiting operation that did not match may start in a slot these cancels free.
    for (auto& operation : running)
        operation->cancel();
    return dropped;
}

PQOperationQueue::Operations PQOperationQueue::pauseOperationsByParentTaskId(const kit::Text& taskId)
{
    // Waiting children are dropped and running ones cancelled, exactly as a cancel by task id
    // does.
    return dropMatching(Match::ParentTaskId, taskId);
}

PQOperationQueue::Operations PQOperationQueue::cancelOperationsByTaskid(const kit::Text& taskId)
{
    return dropMatching(Match::TaskId, taskId);
}

std::int64_t PQOperationQueue::maxConcurrentOperationCount() const
{
    std::scoped_lock lock(listLock());
    return m_maxConcurrentOperationCount;
}

void PQOperationQueue::setMaxConcurrentOperationCount(std::int64_t count)
{
    {
        std::scoped_lock lock(listLock());
        // A count of zero or below becomes 1.
        m_maxConcurrentOperationCount = std::max<std::int64_t>(1, count);
    }
    runNext();
}

PQOperationQueue::Operations PQOperationQueue::runningQueue() const
{
    std::scoped_lock lock(listLock());
    return m_runningQueue;
}

PQOperationQueue::Operations PQOperationQueue::waittingQueue() const
{
    std::scoped_lock lock(listLock());
    return Operations(m_waittingQueue.begin(), m_waittingQueue.end());
}
