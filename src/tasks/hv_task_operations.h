#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "tasks/task_operation_queue.h"

class ErrorInfo;
class HVNewSeverApi;
class HVTask;
namespace kit::net {
class Operation;
}

// Starts (action 0) or pauses (action 1) a task, on the task manager's queue.
class HVTaskActionOperation final : public TaskOperation {
public:
    static std::shared_ptr<HVTaskActionOperation> create(const std::shared_ptr<HVTask>& task, int action);
    HVTaskActionOperation(std::weak_ptr<HVTask> task, int action) : m_task(std::move(task)), m_action(action) { }
    void main() override;

    // Runs after the action, whether or not it did anything (the manager counts its queued
    // starts with it).
    std::function<void()> afterMain;

private:
    std::weak_ptr<HVTask> m_task;
    int m_action;
};

// Runs one run of a task's transfer (HVTask::doRun) on the task's own queue.
class HVTaskRunOperation final : public TaskOperation {
public:
    static std::shared_ptr<HVTaskRunOperation> create(const std::shared_ptr<HVTask>& task, std::uint64_t run);
    HVTaskRunOperation(std::weak_ptr<HVTask> task, std::uint64_t run) : m_task(std::move(task)), m_run(run) { }
    void main() override;

private:
    std::weak_ptr<HVTask> m_task;
    std::uint64_t m_run;
};

// What the block downloads of one run share.
struct HVDownloadFileBlockInfo {
    static std::shared_ptr<HVDownloadFileBlockInfo> create(kit::Text path, kit::Text rev, std::int64_t fileSize,
        std::int64_t blockSize, kit::Text path_type, kit::Text from, kit::Text prefix_neid);

    kit::Text path;
    kit::Text rev;
    kit::Text from;
    kit::Text path_type;
    kit::Text prefix_neid;
    std::int64_t blockSize { 0 };
    std::int64_t fileSize { 0 };
    // The partial file the blocks are written into, at their offsets; made and sized before
    // the first block.
    std::string partialPath;
    // The task's run the blocks belong to: their reports count only in that run.
    std::uint64_t run { 0 };
};

// What the block uploads of one run share. The bytes themselves are read through the task.
struct HVUploadFileInfo {
    static std::shared_ptr<HVUploadFileInfo> create(std::int64_t fileSize, std::int64_t blockSize);

    std::int64_t blockSize { 0 };
    std::int64_t fileSize { 0 };
    // The task's run the blocks belong to: their reports count only in that run.
    std::uint64_t run { 0 };
};

// Block i of a file of `fileSize` bytes: where it starts and how long it is.
struct HVBlockGeometry {
    std::int64_t offset { 0 };
    std::int64_t length { 0 };
    static HVBlockGeometry of(std::int64_t index, std::int64_t blockSize, std::int64_t fileSize);
};

// Fetches one byte range of a remote file (up to three attempts) straight into the partial
// file at the block's offset and reports it to the task. The request is made and waited for on
// the operation's own worker: no step of a block goes through the main thread. While its
// exchange runs, the block takes the next waiting block of its run to follow it on its worker
// and chains that one's first request to its own: the next request goes out on the network
// thread the moment this exchange ends, while the worker still handles this block.
class HVTaskDownloadBlockOperation final : public TaskOperation {
public:
    static constexpr int kAttempts = 3;

    static std::shared_ptr<HVTaskDownloadBlockOperation> create(const std::shared_ptr<HVTask>& task,
        std::shared_ptr<HVDownloadFileBlockInfo> fileBlockInfo, std::int64_t index);
    HVTaskDownloadBlockOperation(std::weak_ptr<HVTask> task, std::shared_ptr<HVDownloadFileBlockInfo> info, std::int64_t index)
        : m_task(std::move(task)), m_fileBlockInfo(std::move(info)), m_index(index) { }
    void main() override;
    // Also ends the request in flight; once it returns, nothing more of it reaches the file.
    void cancel() override;

private:
    // One attempt: the reply's error, nil when the whole block is in the file or when the file
    // refused it (`written` then says why).
    std::shared_ptr<ErrorInfo> fetchOnce(const std::shared_ptr<HVNewSeverApi>& api, std::int64_t offset,
        std::int64_t length, bool& retryable, kit::Status& written);
    // The block's ranged request into the partial file, not started.
    std::shared_ptr<kit::net::Operation> makeRequest(const HVNewSeverApi& api, std::int64_t offset, std::int64_t length) const;
    // Takes the next waiting block of the run to follow this one and chains its first request
    // to `request`, this block's exchange in flight.
    void chainNextBlock(const HVNewSeverApi& api, const std::shared_ptr<kit::net::Operation>& request);
    // Called by the block before this one: this block's first request, started as `previous`
    // ends well (else by main()).
    void startAfter(const HVNewSeverApi& api, const std::shared_ptr<kit::net::Operation>& previous);
    void cancelRequest();

    std::weak_ptr<HVTask> m_task;
    std::shared_ptr<HVDownloadFileBlockInfo> m_fileBlockInfo;
    std::int64_t m_index;
    std::mutex m_requestMutex; // guards m_request
    // The exchange in flight; before main() runs, the first one, chained by the block before.
    std::shared_ptr<kit::net::Operation> m_request;
    std::shared_ptr<kit::net::Operation> m_previous; // the exchange the first one is chained to
    // Held around each write into the file; cancel() takes it, so no write follows a cancel.
    const std::shared_ptr<std::mutex> m_writeLock = std::make_shared<std::mutex>();
};

// Hashes one block of an upload, asks the region's server whether it needs the block, sends it
// when it does (up to three attempts of both), and reports it to the task.
class HVTaskUploadOperation final : public TaskOperation {
public:
    static constexpr int kAttempts = 3;

    static std::shared_ptr<HVTaskUploadOperation> create(const std::shared_ptr<HVTask>& task,
        std::shared_ptr<HVUploadFileInfo> fileInfo, std::int64_t index);
    HVTaskUploadOperation(std::weak_ptr<HVTask> task, std::shared_ptr<HVUploadFileInfo> info, std::int64_t index)
        : m_task(std::move(task)), m_fileInfo(std::move(info)), m_index(index) { }
    void main() override;

    // 64 lower-case hex digits.
    static std::string sha256(std::string_view data);

private:
    std::weak_ptr<HVTask> m_task;
    std::shared_ptr<HVUploadFileInfo> m_fileInfo;
    std::int64_t m_index;
};
