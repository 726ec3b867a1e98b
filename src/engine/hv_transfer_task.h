#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/records/server_records.h"
#include "engine/hv_task_operation_queue.h"
#include "kit/foundation/result.h"
#include "store/hv_task_info.h"
#include "store/hv_transfer_info.h"

// Moves the bytes of one file transfer: places a download on the local disk, learns the
// file's size, splits the file into blocks, finishes at once when an identical local copy
// exists, and hands the blocks to its scheduler. Called on the main thread; its reports come
// on the main thread; disk work and the size lookup run off it.
class HVTransferTask final : public std::enable_shared_from_this<HVTransferTask> {
    struct Passkey {};

public:
    using Progress = std::function<void(const std::shared_ptr<HVTaskInfo>& record)>;
    static constexpr int kMaxSizeLookupRetries = 3;

    static std::shared_ptr<HVTransferTask> create();
    explicit HVTransferTask(Passkey) { }
    ~HVTransferTask();

    // Keeps the record itself. A record without a task id gets one; a file download gets its
    // local target under "Documents/File" (confined there: a server path that would leave it
    // is refused when the task starts) and the block size of its direction, unless it already
    // has a block map: then its stored block size stays, so the map keeps its meaning.
    void initDownloadTask(std::shared_ptr<HVTaskInfo> record);
    // What initDownloadTask does to the record, alone: a transfer waiting in its queue needs its
    // record ready (its id, its local target) long before it needs a task.
    static void prepareRecord(HVTaskInfo& record);
    // Keeps a record that prepareRecord has already been through, as it is.
    void initWithPreparedRecord(std::shared_ptr<HVTaskInfo> record) { m_taskInfo = std::move(record); }
    void setNetworkParam(std::shared_ptr<NetworkParam> networkParam) { m_networkParam = std::move(networkParam); }
    // The transfer operation's callback; every change of the record is one call.
    void setDownloadTaskProgress(Progress progress) { m_progress = std::move(progress); }

    void start();
    void pause();
    // Pauses and removes the partial file; with `removeFiles`, the local target as well.
    void cancel(bool removeFiles);

    bool isRunning() const { return m_isRunning; }
    const std::shared_ptr<HVTaskInfo>& taskInfo() const { return m_taskInfo; }
    // Why the task failed, when it did.
    const std::optional<kit::Error>& lastError() const { return m_lastError; }

    // Folder transfers (hv_transfer_task_folders.cpp). A folder moves no bytes: it lists
    // itself on the server, level by level, and queues a folder-file transfer for each file.
    // What the expansion finds goes to the folder's operation through these callbacks.
    struct FolderEvents {
        std::function<void(std::int64_t bytes)> sizeKnown; // the folder's size, when it had none
        // A file of the folder was queued or resumed as the transfer `taskId`.
        std::function<void(const kit::Text& taskId, const kit::Text& hash)> childAdded;
        // Every level has been listed; `complete` is false when a listing failed.
        std::function<void(bool complete)> expanded;
    };
    void setFolderEvents(FolderEvents events) { m_folderEvents = std::move(events); }
    // What the operation starts: a folder is expanded, a file is transferred.
    void start1();
    // Lists the folder and queues its files; a pause or a later start ends an expansion in
    // progress, which then adds nothing more.
    void addSubFile();
    static std::shared_ptr<HVTaskInfo> convertEntryToTask(const std::shared_ptr<Entry>& entry);
    static std::shared_ptr<HVTransferInfo> convertEntryToTransferInfo(const std::shared_ptr<Entry>& entry);

    // The local target of a download: "Documents/File" + path type + remote path; nullopt when
    // the server's values would lead outside that folder.
    static std::optional<std::string> downloadTargetFor(const HVTaskInfo& record);

private:
    void doStart();
    void splitFile();
    void setFileSizeByMetadata(int attempt);
    void sizeKnown();
    void run();
    void fail(const kit::Error& error);
    void ended();
    void report();
    struct FolderExpansion;
    void resetFolderSize(const std::shared_ptr<FolderExpansion>& expansion);
    void getEntries(const std::shared_ptr<FolderExpansion>& expansion, const std::shared_ptr<HVTaskInfo>& folder);
    void expandNext(const std::shared_ptr<FolderExpansion>& expansion);
    bool expansionIsCurrent(const std::shared_ptr<FolderExpansion>& expansion) const;

    std::shared_ptr<HVTaskInfo> m_taskInfo;
    std::shared_ptr<NetworkParam> m_networkParam;
    std::shared_ptr<HVTaskOperationQueue> m_operationQueue;
    Progress m_progress;
    bool m_isRunning { false };
    bool m_targetClaimed { false };
    std::string m_target;
    std::uint64_t m_generation { 0 }; // a late answer of an earlier start is ignored
    // Set by cancel(): the task is being deleted (read off the main thread, under the engine lock).
    std::shared_ptr<std::atomic<bool>> m_removed { std::make_shared<std::atomic<bool>>(false) };
    std::optional<kit::Error> m_lastError;
    FolderEvents m_folderEvents;
};
