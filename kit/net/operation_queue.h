#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "kit/net/operation.h"

namespace kit::net {

// Runs operations, at most `maxConcurrentOperationCount` at a time, in the order added.
// Waiting for them blocks the calling thread without turning its run loop: an operation counts
// as finished when its exchange has ended, before its completion has run on its queue.
class OperationQueue final : public std::enable_shared_from_this<OperationQueue> {
    struct Passkey {};

public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1; // no limit

    static std::shared_ptr<OperationQueue> create();
    explicit OperationQueue(Passkey) { }

    void addOperation(std::shared_ptr<Operation> operation);
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    // Operations added and not yet finished.
    std::size_t operationCount() const;
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished() const;

private:
    void startWhatFits(std::unique_lock<std::mutex>& lock);
    void operationFinished();

    mutable std::mutex m_mutex; // guards the fields below
    mutable std::condition_variable m_changed;
    std::deque<std::shared_ptr<Operation>> m_waiting;
    std::deque<std::weak_ptr<Operation>> m_running;
    std::size_t m_runningCount { 0 };
    int m_maxConcurrent { kDefaultMaxConcurrentOperationCount };
};

}
