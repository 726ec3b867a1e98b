#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "api/records/server_records.h"
#include "engine/hv_transfer_task.h"
#include "engine/pq_operation.h"
#include "kit/foundation/clock.h"
#include "store/hv_task_info.h"

// Runs one transfer in its manager's queue: wraps the task that moves the bytes, keeps its own
// copy of the task record (what the managers list), writes every change of the record to the
// transfer-task table and reports it as action 2701. For a folder transfer it also keeps the
// folder's account of its files (by task id) and ends the folder when the last one has ended.
//
// Lives on the main thread: table writes and reports asked for elsewhere are moved there.
//
// A folder download lists thousands of files, each an operation for as long as the list shows
// it, so a file's operation holds little more than its record while it waits and once it has
// finished: its task is made when it starts (or is deleted) and let go when it finishes.
class HVTransferOperation final : public PQOperation {
    struct Passkey {};

public:
    static constexpr int kTransferChangedAction = 2701;
    // How often a record whose state stays the same is written while its progress goes on.
    static constexpr kit::Seconds kStoreInterval = 0.25;

    // Upload records lose their block map (an upload is hashed anew at each start). Nothing is
    // written to the table here: a new transfer's row is inserted by its manager.
    static std::shared_ptr<HVTransferOperation> initWithTransferInfo(
        std::shared_ptr<HVTaskInfo> record, std::shared_ptr<NetworkParam> networkParam);
    explicit HVTransferOperation(Passkey) { }
    std::string className() const override { return "HVTransferOperation"; }

    void start() override;
    // Stops the task; a waiting or transferring record becomes paused (stored, reported).
    void pause();
    // Stops the task; a transferring record becomes paused (stored, reported). Releases the slot.
    void cancel() override;
    // Stops the task (removing its files with `deleteFile`) and releases the slot; its row is
    // deleted by the manager first. Nothing about the task is stored or reported afterwards.
    void remove(bool deleteFile);
    // Stops without storing or reporting anything: the manager drops it (a new sign-in).
    void stop();
    // A waiting operation its queue dropped without running it: waiting becomes paused.
    void markPaused();
    // A paused or failed operation resumed into the queue's waiting list: it shows waiting.
    void markWaiting();

    kit::Text getTaskId() const;
    std::shared_ptr<HVTaskInfo> getTaskInfo() const override;
    // The task of a run; none for a file that has not started yet or has finished.
    const std::shared_ptr<HVTransferTask>& task() const { return m_task; }

    // The task's callback: every change of its record.
    void downloadTaskProgress(const std::shared_ptr<HVTaskInfo>& record);
    void transferProgressChanged(const std::shared_ptr<HVTaskInfo>& record);
    // Action 2701 with {"HVTaskInfo": record}, on the main thread.
    static void transferChangedCallBack(const std::shared_ptr<HVTaskInfo>& record);
    // The insert and the delete run on the caller's thread and answer whether the row was
    // written; the update is made on the main thread.
    static bool insertTaskInfoToDb(const std::shared_ptr<HVTaskInfo>& record);
    static void updateTaskInfoToDb(const std::shared_ptr<HVTaskInfo>& record);
    static bool deleteTaskInfoToDb(const std::shared_ptr<HVTaskInfo>& record);

    // Folder transfers: a report of one of the folder's files.
    void subFileChanged(const std::shared_ptr<HVTaskInfo>& file);

private:
    void setTaskInfo(std::shared_ptr<HVTaskInfo> record);
    // The task, made from `record` (or a copy of the operation's own) when there is none.
    HVTransferTask& ensureTask(std::shared_ptr<HVTaskInfo> record = nullptr);
    void pauseRecord(bool waitingToo);
    void folderStarting();
    void folderChildAdded(const kit::Text& taskId, const kit::Text& hash);
    void folderExpanded(bool complete);
    bool finishFolderIfDone();

    std::shared_ptr<HVTransferTask> m_task;
    std::shared_ptr<NetworkParam> m_networkParam; // handed to the task when it is made
    mutable std::mutex m_mutex; // guards m_taskInfo (the pointer; the record changes on the main thread)
    std::shared_ptr<HVTaskInfo> m_taskInfo;
    bool m_removed { false }; // deleted or dropped: nothing more is stored or reported

    void addListedHash(HVTaskInfo& folder, const std::string& hash);
    void removeListedHash(HVTaskInfo& folder, const std::string& hash);

    // Writes the record to the table: at once when `now`, when its state or failure mark
    // differs from what was last written, or when the last write failed; else at most every
    // kStoreInterval, then with the operation's record as it is by then. Main thread.
    void storeRecord(const std::shared_ptr<HVTaskInfo>& record, bool now);
    void writeRecord(const std::shared_ptr<HVTaskInfo>& record);
    // What was last written of the record, and whether a later change waits to be.
    struct Stored {
        bool written { false }; // the last write succeeded; state and inComplete are what it wrote
        HVTaskState state { HVTaskStateWaiting };
        bool inComplete { false };
        bool unstored { false };
        bool scheduled { false };
    };
    Stored m_stored;

    // A folder's account of its files, rebuilt at each start. Main thread. Every step of a
    // file's report costs the same however many files the folder holds. Only a folder has one.
    struct Folder {
        bool expanding { false };
        bool listingFailed { false };
        std::map<std::string, std::string> pending; // task id -> content hash of files still running
        std::unordered_map<std::string, int> pendingPerHash; // content hash -> files of `pending` with it
        std::set<std::string> ended;                // files that ended before the expansion named them
        std::set<std::string> failed;
        std::map<std::string, std::int64_t> bytes; // task id -> bytes moved
        std::int64_t bytesTotal { 0 };              // the sum of `bytes`
        // The hashes in the record's list (a set of them), and the list they were read from.
        std::unordered_set<std::string> listed;
        const kit::MutableArray* listedFrom { nullptr };
    };
    std::unique_ptr<Folder> m_folder;
};
