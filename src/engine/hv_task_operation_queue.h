#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/records/server_records.h"
#include "engine/hv_task_operation.h"
#include "kit/foundation/result.h"
#include "store/hv_task_info.h"

class HVDownloadContentCheck;

// Schedules the blocks of one transfer: up to "maxBlockCount" block operations at once, the
// lowest outstanding block first; records each finished block in the block map, reports, and
// ends the transfer (a download by renaming its partial file, an upload by committing its
// ordered block hashes). Lives on the main thread: every call and every report is made there.
class HVTaskOperationQueue final : public std::enable_shared_from_this<HVTaskOperationQueue> {
    struct Passkey {};

public:
    using OperationFinish = std::function<void(const std::shared_ptr<HVTaskInfo>& record)>;
    static constexpr int kRunning = 1;
    static constexpr int kPaused = 3;
    static constexpr int kMaxCommitAttempts = 3;
    static constexpr int kConflict = 409;

    static std::shared_ptr<HVTaskOperationQueue> initTaskOperationQueue(
        std::shared_ptr<HVTaskInfo> record, std::shared_ptr<NetworkParam> networkParam);
    HVTaskOperationQueue(Passkey, std::shared_ptr<HVTaskInfo> record, std::shared_ptr<NetworkParam> networkParam);
    ~HVTaskOperationQueue();

    // Every report: one call per change of the record.
    void setOperationFinish(OperationFinish operationFinish) { m_operationFinish = std::move(operationFinish); }
    // Runs when the transfer has ended (finished or failed), after its report.
    void setOnEnded(std::function<void()> onEnded) { m_onEnded = std::move(onEnded); }

    // Begins or resumes the outstanding blocks; each start allows a full set of commit attempts.
    void start();
    // Stops: cancels the running blocks, drops the waiting ones; the record shows 3 unless it failed.
    void pause();

    int queueTaskState() const { return m_queueTaskState; }
    std::size_t runningCount() const { return m_running.size(); }
    const std::optional<kit::Error>& lastError() const { return m_lastError; }

private:
    void startNextTask();
    void blockFinished(const std::optional<kit::Error>& error, std::size_t index, const std::string& hash);
    void uploadProgressChanged(std::size_t index, std::int64_t bytes);
    void updateTotal();
    void report();
    void finishDownload();
    void commitHash();
    void commitRefused(const std::string& message);
    void commitAnswered(bool succeeded, const kit::Value& metadata, const std::string& error);
    void fail(const kit::Error& error);
    void startOver();
    HVTaskOperation::Job jobFor(std::size_t index) const;

    std::shared_ptr<HVTaskInfo> m_taskInfo;
    std::shared_ptr<NetworkParam> m_networkParam;
    std::int64_t m_maxConcurrenceCount { 1 };
    std::deque<std::size_t> m_waiting;
    std::vector<std::shared_ptr<HVTaskOperation>> m_running;
    std::vector<std::string> m_fileHashes;
    std::map<std::size_t, std::int64_t> m_inFlight; // upload bytes sent of unfinished blocks
    std::set<std::size_t> m_sentReported;           // upload blocks whose bytes were reported as sent
    int m_queueTaskState { kPaused };
    int m_commitRetryTimes { 0 };
    bool m_finishing { false }; // the rename or commit has begun: it happens once
    std::uint64_t m_generation { 0 }; // a reply of an earlier run is ignored
    std::optional<kit::Error> m_lastError;
    // A download's content hash, worked out as its blocks land (this run's; none without an
    // expected hash).
    std::shared_ptr<HVDownloadContentCheck> m_contentCheck;
    OperationFinish m_operationFinish;
    std::function<void()> m_onEnded;
};
