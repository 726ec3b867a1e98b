#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class TaskOperationQueue;

// One unit of work of the second task engine: it runs once, on a worker thread, and may be
// cancelled while it waits or runs (main() checks isCancelled() and stops early).
class TaskOperation {
public:
    virtual ~TaskOperation() = default;
    virtual void main() = 0;

    // Any thread. A cancelled operation that has not started never runs.
    virtual void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled.load(); }

protected:
    // From main(): takes the operation waiting first in this one's queue, when `fits` accepts
    // it, to run on this one's worker as soon as this one ends, so that this one may start its
    // work early. nullptr when none waits, it does not fit, or one was taken already.
    std::shared_ptr<TaskOperation> takeNext(const std::function<bool(const TaskOperation&)>& fits);

private:
    friend class TaskOperationQueue;
    std::atomic<bool> m_cancelled { false };
    std::weak_ptr<TaskOperationQueue> m_queue; // set when added
    std::shared_ptr<TaskOperation> m_next;     // guarded by the queue's mutex
};

// Runs operations in the order added, at most maxConcurrentOperationCount at a time, each on a
// worker of the global dispatch pool (which grows for work that blocks).
class TaskOperationQueue final : public std::enable_shared_from_this<TaskOperationQueue> {
    struct Passkey {};

public:
    static std::shared_ptr<TaskOperationQueue> create(int maxConcurrentOperationCount);
    TaskOperationQueue(Passkey, int maxConcurrentOperationCount) : m_maxConcurrent(maxConcurrentOperationCount) { }

    void addOperation(std::shared_ptr<TaskOperation> operation);
    // Cancels the running operations and drops the waiting ones.
    void cancelAllOperations();
    // Operations added and not yet ended.
    std::size_t operationCount() const;

private:
    friend class TaskOperation;
    std::shared_ptr<TaskOperation> takeNext(TaskOperation& current, const std::function<bool(const TaskOperation&)>& fits);
    void startWhatFits(std::unique_lock<std::mutex>& lock);
    // Runs `operation` on the calling worker, then the waiting ones its slot frees, one after
    // another, until none is waiting.
    static void runOn(const std::weak_ptr<TaskOperationQueue>& weak, std::shared_ptr<TaskOperation> operation);

    mutable std::mutex m_mutex; // guards the fields below
    std::deque<std::shared_ptr<TaskOperation>> m_waiting;
    std::deque<std::shared_ptr<TaskOperation>> m_running;
    // Taken by a running operation to run after it (takeNext): out of the waiting line, not yet
    // holding a slot of their own.
    std::deque<std::shared_ptr<TaskOperation>> m_taken;
    int m_maxConcurrent;
};
