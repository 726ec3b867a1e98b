#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "store/hv_task_info.h"

class PQOperationQueue;

// The base of the operations a PQOperationQueue runs. An operation gives up its queue slot by
// cancelling itself; the queue then starts the oldest waiting one.
class PQOperation : public kit::Object {
public:
    std::string className() const override { return "PQOperation"; }

    // Clears the cancelled flag, remembers the queue and starts.
    void runInQueue(const std::shared_ptr<PQOperationQueue>& queue);
    virtual void start() { }
    // Marks the operation cancelled and releases its place in its queue.
    virtual void cancel();
    bool isCanceled() const { return m_isCanceled; }

    std::shared_ptr<PQOperationQueue> queue() const;
    void setQueue(const std::shared_ptr<PQOperationQueue>& queue);

    // The record the queue matches by task id or parent task id; none by default.
    virtual std::shared_ptr<HVTaskInfo> getTaskInfo() const { return nullptr; }

protected:
    PQOperation() = default;

private:
    std::atomic<bool> m_isCanceled { false };
    mutable std::mutex m_mutex; // guards m_queue
    std::weak_ptr<PQOperationQueue> m_queue; // the queue owns its operations, not the reverse
};

// A first-in-first-out queue: a running list of at most maxConcurrentOperationCount
// operations and a waiting list, oldest first. An operation may stand in the waiting list more
// than once (resuming a running transfer adds it again); when it is done every copy leaves
// both lists, so it never runs twice. One lock, shared by every queue, guards the lists;
// operations are started and cancelled outside it, since they may call back into a queue.
class PQOperationQueue final : public kit::Object {
    struct Passkey {};

public:
    using Operations = std::vector<std::shared_ptr<PQOperation>>;

    static std::shared_ptr<PQOperationQueue> create();
    explicit PQOperationQueue(Passkey) { }
    std::string className() const override { return "PQOperationQueue"; }

    // Runs the operation at once when a slot is free, else appends it to the waiting list.
    void addOperation(const std::shared_ptr<PQOperation>& operation);
    void runOperation(const std::shared_ptr<PQOperation>& operation);
    // Takes every copy of the operation out of both lists, then starts the next waiting one.
    void operationDone(const std::shared_ptr<PQOperation>& operation);
    void runNext();

    // Each answers the waiting operations it dropped, so that their owner can mark them.
    // Empties the waiting list, then cancels the running operations.
    Operations cancelAllOperations();
    // The waiting and running operations whose record has this parent task id.
    Operations pauseOperationsByParentTaskId(const kit::Text& taskId);
    // The same, matching the record's own task id.
    Operations cancelOperationsByTaskid(const kit::Text& taskId);

    std::int64_t maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(std::int64_t count);

    Operations runningQueue() const;
    Operations waittingQueue() const;

    // The lock over the lists of every queue.
    static std::recursive_mutex& listLock();

private:
    enum class Match { ParentTaskId, TaskId };
    Operations dropMatching(Match match, const kit::Text& taskId);

    Operations m_runningQueue;
    // A folder download queues thousands of files at once: the oldest leaves from the front
    // without moving the rest, and an operation that is not waiting (the usual case when one
    // ends) is known without a walk of the list.
    std::deque<std::shared_ptr<PQOperation>> m_waittingQueue;
    std::unordered_map<const PQOperation*, std::size_t> m_waitingCopies;
    std::int64_t m_maxConcurrentOperationCount { 1 };
};
