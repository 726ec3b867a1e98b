#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/records/http_response.h"
#include "api/records/server_records.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "tasks/task_info.h"
#include "tasks/task_operation_queue.h"

class HVDownloadContentCheck;
struct HVDownloadFileBlockInfo;

// The shared local file of a task: block writes of a download and block reads of an upload
// take its lock, so that each seek stays with its read or write.
struct HVTaskFileHandle {
    // Guards file: reads and writes at offsets (pread, pwrite) share it, so blocks move to and
    // from disk side by side; closing takes it alone.
    std::shared_mutex mutex;
    std::unique_ptr<kit::File> file;
};

// One transfer of the second task engine: the upload of one local file to a remote path, or
// the download of one remote file (or one version of it) to a local path. It cuts the file
// into blocks, moves them through block operations on its own queue, keeps a block map of what
// is done, saves itself to the task store and reports every change by notification ("task_add",
// "task_changed", "task_finish", each posted on the main thread with a copy of the statistics).
class HVTask final : public kit::Object {
    struct Passkey {};

public:
    // States of TaskStats.task_state.
    enum State : std::int32_t { Waiting = 0, Transferring = 1, Paused = 3, Failed = 4, Finished = 5 };
    // Pause reasons.
    static constexpr std::int32_t kPauseByUser = 1;
    static constexpr std::int32_t kPauseByRemoval = 3;
    // Tasks of this user operation kind are never stored.
    static constexpr std::int32_t kUnsavedOperationType = 8;
    // The longest wait for a size reply or the upload region before the run fails.
    static constexpr double kLookupTimeLimit = 70;

    // A new task (a fresh upper-case UUID); a top-level one writes its row at once, and is
    // nil when the row cannot be written.
    static std::shared_ptr<HVTask> createWithTaskParam(const std::shared_ptr<TaskParam>& param, std::int64_t fileSize,
        const std::shared_ptr<NetworkParam>& networkParam, const std::shared_ptr<HVTask>& parentTask);
    // A task restored from the store, keeping its record's state.
    static std::shared_ptr<HVTask> createWithTaskParam(const std::shared_ptr<TaskParam>& param,
        const std::shared_ptr<kit::MutableArray>& fileBits, const std::shared_ptr<TaskStats>& taskStat,
        const std::shared_ptr<NetworkParam>& networkParam, const std::shared_ptr<HVTask>& parentTask);
    explicit HVTask(Passkey) { }
    ~HVTask() override;
    std::string className() const override { return "HVTask"; }

    // Ready to run again (state 0). A task that failed on a passing network error keeps its
    // done blocks; one that failed otherwise starts over.
    void prepareTask();
    // From state 0 (a prepared task): state 1, and the transfer is queued on the task's own
    // queue. Each run has its own number: what an earlier run still reports is dropped.
    void run();
    // The transfer of run `run` itself, on a worker of the task's queue.
    void doRun(std::uint64_t run);
    // Nothing in states 3, 4 and 5; otherwise state 3 with the reason, and every block
    // operation cancelled. A pause other than a removal is saved.
    void pause(std::int32_t reason);
    bool remove(bool isDeleteFile);
    // The task's rows are being deleted: no save of it or of its children, not even one
    // queued already, writes them again, and none of them reports anything more.
    void markDeleted();
    void resetTask();

    // Block reports of run `run`, from any thread. A report of another run than the current
    // one, or one that comes while the task is not transferring, changes nothing.
    void onBlockDownloaded(std::uint64_t run, std::int64_t index, const std::shared_ptr<GetFileResponse>& response);
    // A downloaded block already in the partial file, or one that could not be written there
    // (`written` says why). From any thread.
    void onBlockStored(std::uint64_t run, std::int64_t index, std::int64_t length, const kit::Status& written);
    // Queues the next blocks of download run `run`, in map order, while fewer than a window of
    // block operations wait or run: made as slots free up rather than all at the start, so
    // that a large file does not hold an operation per block. From any thread.
    void queueDownloadBlocks(std::uint64_t run);
    void onHashCalculated(std::uint64_t run, std::int64_t index, const std::string& hash);
    void onBlockTransferred(std::uint64_t run, std::int64_t index, std::int64_t length);
    void onBlockUploaded(std::uint64_t run, std::int64_t index, const std::string& hash, std::int64_t length,
        const std::shared_ptr<HttpResponse>& response);

    // Fail the transfer under way (state 4, every block operation cancelled). Nothing happens
    // unless the task is transferring: a pause is never turned into a failure.
    void onError();
    void onError(const HttpResponse& reply);
    void onError(const kit::Text& code, const kit::Text& message);
    // Whether a block's reply failed (none came, or it carries the server's error); the task
    // fails with it then.
    bool failedReply(const HttpResponse* reply);

    std::shared_ptr<TaskInfo> getTaskInfo() const;
    kit::Text getTaskId() const;
    kit::Text getSrcPath() const;
    kit::Text getDstPath() const;
    // The destination as asked for; a started download's statistics name its partial file.
    kit::Text getTargetPath() const;
    std::int32_t getTaskState() const;
    bool isTransferring() const { return getTaskState() == Transferring; }
    std::int64_t getTotalBlockCount() const;
    std::int64_t getBlockSizeByIndex(std::int64_t index) const;
    std::int64_t getRealTransferredBytes() const;
    bool isCompleted() const;
    std::int32_t getCurrentProgress() const;
    std::shared_ptr<HVNewSeverApi> getServerApi() const;
    std::shared_ptr<HVTask> getChildTaskById(const kit::Text& taskId) const;
    std::string getChildTaskIdList() const;
    std::shared_ptr<HVTask> getChildTaskByPath(const kit::Text& path) const;
    std::vector<std::shared_ptr<HVTask>> children() const;
    void setChildren(std::vector<std::shared_ptr<HVTask>> children);
    std::shared_ptr<NetworkParam> networkParam() const { return m_networkParam; }
    // Posts "task_changed" with the task's state as it is (a change made outside the task).
    void reportState() { postStats("task_changed"); }
    // The statistics sent with the latest "task_changed".
    std::shared_ptr<TaskStats> forNotiTaskStats() const;

    // Sources and the local file.
    bool fetchFileSize();
    bool getLocalFileSize(const kit::Text& path);
    bool getRemoteFileSize(const kit::Text& path, const kit::Text& pathType, const kit::Text& from,
        const kit::Text& prefix_neid);
    // The local side of run `run`: the upload's source, or the download's partial file made,
    // named, sized and held for the blocks. Each run opens (and sizes) its own: nothing of an
    // earlier run's open file is used. Only the current run does any of it: a run paused,
    // removed or started again meanwhile names nothing in the row, keeps no file for the blocks
    // and removes any file it made. False when it cannot be done; for a download the reason is
    // then the statistics' message.
    bool openFile(std::uint64_t run);
    void closeFile();
    // Makes the partial file of download run `run` to `target` (and the target's folder): under
    // a fresh hidden name of fixed length, beside the target (on its disk), so that putting the
    // finished file in place is one rename. No listed name leads to it: it is created
    // exclusively, and only once the statistics and the task's row name it. Fails, making no
    // file, when the row cannot be written or the run is no longer the current one. The name is
    // recorded as the one `run` is making (m_partialsBeingMade); the caller forgets it once it
    // holds or drops the file.
    kit::Result<kit::FileSystem::HiddenFile> renameDownloadPathToTemp(const std::string& target, std::uint64_t run);
    // Whether `partial` has the form of a partial file of a download to `target` (beside it,
    // never the target itself).
    static bool isPartialFileOf(const std::string& partial, const std::string& target);
    // Renames the finished partial file to its target; false when the rename failed.
    bool renameTempDownloadPathBack(const std::string& partial, const std::string& target);
    kit::Status wirteFileToLocal(const kit::Data& data, std::int64_t fileOffset);
    kit::Text getUploadEncryptPath() const;
    // Completes run `run` of a task whose file has no bytes.
    void transferZeroSizeFile(std::uint64_t run);

    // Bytes [offset, offset + size) of the upload's source; nullopt when they cannot be read.
    std::optional<std::string> readBlock(std::int64_t offset, std::int64_t size);
    // The commit of run `run` of a finished upload: the hashes in block order. Its reply
    // finishes or fails the task only while that run is the current one.
    void commitHash(std::uint64_t run);
    void resetRegion(const kit::Notification& notification);
    void saveTask();

private:
    // Stores the record as it is now, on the main thread behind any save queued before, and
    // waits for it: success once the row holds it. A task kind that is never stored succeeds
    // at once. Fails when the row cannot be written (NoSpace: the store's disk is full) or the
    // wait runs out.
    kit::Status storeNow();
    // A download whose statistics name a partial file of the current form, present beside the
    // target as a plain file, and not one a run is still making (its maker may drop it).
    bool hasOwnPartialFileLocked() const;
    // The download's local file cannot be made or written in run `run`: logged (`why`), and the
    // reason (`messageKey`, localized) kept as the message while that run is the current one.
    void refuseLocalFile(std::uint64_t run, const char* messageKey, const std::string& why);
    // Fails run `run` with the engine's local-file code and the reason openFile left.
    void failLocalFile(std::uint64_t run);
    // The resumed partial file of run `run` cannot be opened (`why`): a lasting failure removes
    // it and starts the blocks anew, a passing one keeps both and fails the run with the code a
    // start resumes after. False when the run cannot go on.
    bool dropUnopenablePartialFile(std::uint64_t run, const std::string& partial, const kit::Error& why);
    // The block map starts anew: no block done, nothing transferred.
    void startBlocksAnewLocked();
    // The partial file the statistics name when it is the task's own to delete: of the current
    // form beside the target, or where an earlier version kept it in the home's folder; never
    // a file of an earlier form beside the target, which may be the user's, nor a finished
    // file. "" when there is none.
    std::string deletablePartialFileLocked() const;
    void initCommon(const std::shared_ptr<TaskParam>& param, const std::shared_ptr<NetworkParam>& networkParam);
    void setState(std::int32_t state);
    std::shared_ptr<TaskInfo> storedSnapshotLocked() const;
    // The snapshot a save of the record as it is now stores (after its first row).
    std::shared_ptr<TaskInfo> saveSnapshotLocked();
    // Writes the snapshot now; success when written. A failed first row is logged as a
    // refusal; a later failure is owed (written with the next report) and logged once.
    kit::Status store(const TaskInfo& snapshot, bool first);
    bool saveFirstRow();
    // Transferring, in run `run`.
    bool isCurrentRunLocked(std::uint64_t run) const;
    // The current run, of a task not removed: the only run that may name, make or keep a
    // partial file.
    bool isLiveRunLocked(std::uint64_t run) const { return !m_deleted && isCurrentRunLocked(run); }
    bool isCurrentRun(std::uint64_t run) const;
    void failRun(std::uint64_t run, const kit::Text& code, const kit::Text& message);
    void postStats(const char* name);
    void postStatsLocked(const char* name);
    void calculateFileSection();
    bool isCompletedLocked() const;
    bool allHashesKnownLocked() const;
    // Puts the finished partial file of run `run` in place and finishes; called without the lock.
    void finishDownload(std::uint64_t run);
    // The content check of a download run: each 4 MiB part of the partial file is hashed as
    // soon as its blocks are all in, while the others still arrive, so that the finished file
    // is not read again whole at the end.
    void startContentCheckLocked(std::uint64_t run, const std::string& partialPath);
    void hashCompletePartsLocked(std::int64_t index);
    // "task_changed" for bytes moved: at most one waits on the main thread, with the figures
    // as they are when it runs (a report per block would queue thousands).
    void reportProgressLocked();
    // The save after a block is done: at once when none has been stored for a while, else
    // once the interval is over. A save per block would keep the main thread writing the
    // whole block map for each 128 KiB; at most an interval of blocks is fetched again after
    // a crash. Pauses and end states save at once (saveTask).
    void saveProgressLocked();
    void startCommitWhenReady(std::uint64_t run);
    bool waitForRegion();
    static bool isInMemorySource(const kit::Text& srcPath);

    // Guards m_info's records, m_hashArr, m_totalChunkBytes, m_children, m_fileHandle and
    // m_partialsBeingMade.
    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<TaskStats> m_forNotiTaskStats;
    std::shared_ptr<TaskInfo> m_info;
    std::shared_ptr<TaskOperationQueue> m_taskQueue;
    std::vector<std::string> m_hashArr;
    std::shared_ptr<HVTaskFileHandle> m_fileHandle; // the current run's open file, dropped when it stops
    std::shared_ptr<NetworkParam> m_networkParam;
    std::int64_t m_totalChunkBytes { 0 };
    std::optional<kit::Data> m_fileData;
    std::vector<std::shared_ptr<HVTask>> m_children;
    kit::NotificationToken m_regionObservation;
    std::atomic<bool> m_commitStarted { false };
    bool m_sourceChanged { false }; // the size lookup found another version than the stored one
    kit::Text m_expectedHash;       // the content hash the size lookup named, if any
    bool m_savePending { false };   // a save is queued on the main thread and has not run yet
    bool m_progressReportPending { false }; // a progress report is queued on the main thread
    bool m_progressSaveDue { false };       // a progress save waits for its interval to end
    double m_lastSaveTime { -1e9 };         // steady seconds of the latest save's snapshot
    std::int64_t m_blocksLeft { 0 }; // blocks of the download run not done yet
    std::shared_ptr<HVDownloadContentCheck> m_contentCheck; // the content check of download run m_contentRun
    std::uint64_t m_contentRun { 0 };
    std::shared_ptr<HVDownloadFileBlockInfo> m_downloadInfo; // the current download run's blocks
    std::size_t m_downloadCursor { 0 }; // blocks of the map before it are queued or were done
    bool m_saveOwed { false };      // the latest save failed: the next report saves again
    // The partial file each run has named and is making, until it holds it for its blocks or
    // drops it. No other run resumes into one of them.
    std::map<std::uint64_t, std::string> m_partialsBeingMade;
    // Held while a run sizes its partial file and takes it for its blocks: a run stopped in the
    // middle never resizes the file after the next run has done so.
    std::mutex m_sizingMutex;
    std::uint64_t m_run { 0 };      // the number of the latest run
    std::atomic<bool> m_deleted { false };
};
