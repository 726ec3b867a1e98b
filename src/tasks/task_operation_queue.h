#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

// One unit of work of the second task engine: it runs once, on a worker thread, and may be
// cancelled while it waits or runs (main() checks isCancelled() and stops early).
class TaskOperation {
public:
    virtual ~TaskOperation() = default;
    virtual void main() = 0;

    // Any thread. A cancelled operation that has not started never runs.
    virtual void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled { false };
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
    void startWhatFits(std::unique_lock<std::mutex>& lock);
    // Runs `operation` on the calling worker, then the waiting ones its slot frees, one after
    // another, until none is waiting.
    static void runOn(const std::weak_ptr<TaskOperationQueue>& weak, std::shared_ptr<TaskOperation> operation);

    mutable std::mutex m_mutex; // guards the fields below
    std::deque<std::shared_ptr<TaskOperation>> m_waiting;
    std::deque<std::shared_ptr<TaskOperation>> m_running;
    int m_maxConcurrent;
};
