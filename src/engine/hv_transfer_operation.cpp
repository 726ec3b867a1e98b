#include "engine/hv_transfer_operation.h"

#include <algorithm>

#include "core/models/hv_ui_application.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/run_loop.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_download_table_operation.h"

namespace {

// Table writes and reports happen on the main thread, in the order they were asked for.
void onMainThread(std::function<void()> work)
{
    if (kit::RunLoop::isMainThread())
        work();
    else
        kit::dispatch::main().async(std::move(work));
}

kit::Dict singleRequest(const std::shared_ptr<HVTaskInfo>& record)
{
    return { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, record } };
}

// The operation's own copy. The full-size-image marks travel with it, so that whoever receives
// a report can still tell such a download apart.
std::shared_ptr<HVTaskInfo> ownCopy(const HVTaskInfo& record)
{
    auto copy = record.mutableCopy();
    copy->isOriginalImage = record.isOriginalImage;
    copy->originalImageNum = record.originalImageNum;
    copy->inComplete = record.inComplete;
    return copy;
}

bool isWaitingOrTransferring(HVTaskState state)
{
    return state == HVTaskStateWaiting || state == HVTaskStateTransferring;
}

bool hasEnded(HVTaskState state)
{
    return state == HVTaskStateFailed || state == HVTaskStateFinished;
}

}

std::shared_ptr<HVTransferOperation> HVTransferOperation::initWithTransferInfo(
    std::shared_ptr<HVTaskInfo> record, std::shared_ptr<NetworkParam> networkParam)
{
    auto operation = std::make_shared<HVTransferOperation>(Passkey {});
    if (record->direction == HVTransferDirectionUpload)
        record->fileBits.reset();
    HVTransferTask::prepareRecord(*record);
    operation->m_networkParam = std::move(networkParam);
    operation->setTaskInfo(ownCopy(*record));
    // A folder's task hears what its expansion finds from its first start on; a file's task is
    // made when the file starts.
    if (record->isDir) {
        operation->m_folder = std::make_unique<Folder>();
        operation->ensureTask(std::move(record));
    }
    return operation;
}

HVTransferTask& HVTransferOperation::ensureTask(std::shared_ptr<HVTaskInfo> record)
{
    if (m_task)
        return *m_task;
    // The task changes its record as it runs, the operation keeps its own copy (what the
    // managers list, read from any thread): they share only the block map.
    if (!record)
        record = ownCopy(*getTaskInfo());
    m_task = HVTransferTask::create();
    m_task->initWithPreparedRecord(std::move(record));
    std::weak_ptr<HVTransferOperation> weak = sharedAs<HVTransferOperation>();
    m_task->setDownloadTaskProgress([weak](const std::shared_ptr<HVTaskInfo>& changed) {
        if (auto self = weak.lock())
            self->downloadTaskProgress(changed);
    });
    m_task->setNetworkParam(m_networkParam);
    if (m_task->taskInfo()->isDir) {
        HVTransferTask::FolderEvents events;
        events.sizeKnown = [weak](std::int64_t bytes) {
            if (auto self = weak.lock())
                self->getTaskInfo()->fileSize = bytes;
        };
        events.childAdded = [weak](const kit::Text& taskId, const kit::Text& hash) {
            if (auto self = weak.lock())
                self->folderChildAdded(taskId, hash);
        };
        events.expanded = [weak](bool complete) {
            if (auto self = weak.lock())
                self->folderExpanded(complete);
        };
        m_task->setFolderEvents(std::move(events));
    }
    return *m_task;
}

kit::Text HVTransferOperation::getTaskId() const
{
    auto record = getTaskInfo();
    return record ? record->taskId : std::nullopt;
}

std::shared_ptr<HVTaskInfo> HVTransferOperation::getTaskInfo() const
{
    std::scoped_lock lock(m_mutex);
    return m_taskInfo;
}

void HVTransferOperation::setTaskInfo(std::shared_ptr<HVTaskInfo> record)
{
    std::scoped_lock lock(m_mutex);
    m_taskInfo = std::move(record);
}

void HVTransferOperation::start()
{
    if (m_removed)
        return;
    auto record = getTaskInfo();
    if (!record->isDir && record->task_state == HVTaskStateFinished) {
        // A finished file stays as it is: running it again could only put a new partial file
        // over it. Its state is reported again, and the slot goes to the next transfer.
        transferChangedCallBack(record);
        PQOperation::cancel();
        return;
    }
    if (record->isDir)
        folderStarting();
    // A paused or failed transfer that runs again says so now: its first block may be long in
    // coming, and until then it would still show paused or failed.
    if (record->task_state == HVTaskStatePaused || record->task_state == HVTaskStateFailed) {
        record->task_state = HVTaskStateTransferring;
        record->currentTransferbytes = 0;
        transferProgressChanged(record);
    }
    ensureTask().start1();
}

void HVTransferOperation::markWaiting()
{
    if (m_removed || (m_task && m_task->isRunning()))
        return;
    auto record = getTaskInfo();
    if (record->task_state != HVTaskStatePaused && record->task_state != HVTaskStateFailed)
        return;
    record->task_state = HVTaskStateWaiting;
    storeRecord(record, true);
    transferChangedCallBack(record);
}

void HVTransferOperation::pauseRecord(bool waitingToo)
{
    // The start of a run is not reported, so a running task's copy may still say waiting.
    bool running = m_task && m_task->isRunning();
    if (m_task)
        m_task->pause();
    if (m_removed)
        return;
    auto record = getTaskInfo();
    bool transferring = record->task_state == HVTaskStateTransferring || (running && record->task_state == HVTaskStateWaiting);
    bool change = waitingToo ? isWaitingOrTransferring(record->task_state) : transferring;
    if (!change)
        return;
    record->task_state = HVTaskStatePaused;
    storeRecord(record, true);
    transferChangedCallBack(record);
}

void HVTransferOperation::pause()
{
    // Only a waiting or running transfer becomes paused: a finished or failed one keeps its state.
    pauseRecord(true);
    cancel();
}

void HVTransferOperation::markPaused()
{
    pauseRecord(true);
}

void HVTransferOperation::cancel()
{
    pauseRecord(false);
    PQOperation::cancel();
}

void HVTransferOperation::remove(bool deleteFile)
{
    // A file that never started, or has finished, has no task: one is made to remove its files.
    ensureTask().cancel(deleteFile);
    m_removed = true;
    PQOperation::cancel();
}

void HVTransferOperation::stop()
{
    m_removed = true;
    if (m_task)
        m_task->pause();
}

void HVTransferOperation::downloadTaskProgress(const std::shared_ptr<HVTaskInfo>& record)
{
    // A late answer of a run that was paused, cancelled or deleted since.
    if (isCanceled() || m_removed || !record)
        return;
    auto copy = ownCopy(*record);
    setTaskInfo(copy);
    transferProgressChanged(record);
    if (!hasEnded(copy->task_state))
        return;
    cancel();
    // A finished file only ever reports its end again (see start()), so its task, its block
    // scheduler and their copy of the record are of no more use; the record is what stays
    // listed. The task lives on until its report returns.
    if (copy->task_state == HVTaskStateFinished && !copy->isDir)
        m_task.reset();
}

void HVTransferOperation::transferProgressChanged(const std::shared_ptr<HVTaskInfo>& record)
{
    // A report of progress alone need not reach the table each time (a restart resumes from
    // the blocks the row names): its state changes and its end are written before they are
    // reported, the rest a few times a second.
    storeRecord(record, false);
    if (record->direction != HVTransferDirectionFolderFile)
        return transferChangedCallBack(record);
    // A folder's file is reported through its folder's record.
    if (auto folder = HVTransferManager::operationFromTransferId(record->parentTaskId); folder && folder.get() != this)
        folder->subFileChanged(record);
}

void HVTransferOperation::transferChangedCallBack(const std::shared_ptr<HVTaskInfo>& record)
{
    if (!record)
        return;
    onMainThread([record] {
        HVUIApplication::shardStance()->onAction(kTransferChangedAction, { { "HVTaskInfo", record } });
    });
}

bool HVTransferOperation::insertTaskInfoToDb(const std::shared_ptr<HVTaskInfo>& record)
{
    // On the caller's thread, so that the caller learns the outcome: the row is the task's
    // only trace after a restart, and nothing else of the task has been written yet.
    return record && HVDownloadTableOperation::shardDownloadTable()->insertData(singleRequest(record));
}

void HVTransferOperation::updateTaskInfoToDb(const std::shared_ptr<HVTaskInfo>& record)
{
    if (!record)
        return;
    // Writes the whole record at once, whatever was written before; the table logs only the
    // first failure of a run of them.
    onMainThread([record] { HVDownloadTableOperation::shardDownloadTable()->updateData(singleRequest(record)); });
}

bool HVTransferOperation::deleteTaskInfoToDb(const std::shared_ptr<HVTaskInfo>& record)
{
    return !record || HVDownloadTableOperation::shardDownloadTable()->deleteData(singleRequest(record));
}

// --- Folder transfers ------------------------------------------------------------------------
//
// A folder counts its files by task id: two files with the same content are two files, and the
// folder ends only once its expansion has named every file and each of them has ended. The hash
// list of the record is kept up to date as well, since stored records carry it.

void HVTransferOperation::folderStarting()
{
    m_folder = std::make_unique<Folder>();
    m_folder->expanding = true;
    auto folder = getTaskInfo();
    folder->subFileHashArray = kit::MutableArray::create();
    // A folder run again counts its end again (a finished folder would otherwise never give
    // up its slot).
    if (folder->task_state == HVTaskStateFinished)
        folder->task_state = HVTaskStateWaiting;
}

void HVTransferOperation::folderChildAdded(const kit::Text& taskId, const kit::Text& hash)
{
    if (m_removed || !taskId)
        return;
    if (m_folder->ended.erase(*taskId))
        return;
    auto [it, added] = m_folder->pending.try_emplace(*taskId, hash.value_or(""));
    if (!added) {
        if (auto count = m_folder->pendingPerHash.find(it->second); count != m_folder->pendingPerHash.end() && --count->second == 0)
            m_folder->pendingPerHash.erase(count);
        it->second = hash.value_or("");
    }
    ++m_folder->pendingPerHash[it->second];
    if (hash)
        addListedHash(*getTaskInfo(), *hash);
}

// The record's hash list keeps each hash once, in the order first named. The set beside it
// answers "already there?" without a search of the list; it is read again from the list
// whenever the record's list is another one than it was made from.
void HVTransferOperation::addListedHash(HVTaskInfo& folder, const std::string& hash)
{
    if (hash.empty())
        return;
    if (!folder.subFileHashArray)
        folder.subFileHashArray = kit::MutableArray::create();
    if (m_folder->listedFrom != folder.subFileHashArray.get()) {
        m_folder->listed.clear();
        for (const auto& item : folder.subFileHashArray->array()) {
            if (const std::string* text = item.text())
                m_folder->listed.insert(*text);
        }
        m_folder->listedFrom = folder.subFileHashArray.get();
    }
    if (m_folder->listed.insert(hash).second)
        folder.subFileHashArray->append(kit::Value(hash));
}

void HVTransferOperation::removeListedHash(HVTaskInfo& folder, const std::string& hash)
{
    if (!folder.subFileHashArray)
        return;
    if (m_folder->listedFrom == folder.subFileHashArray.get() && !m_folder->listed.erase(hash))
        return;
    // Files mostly end in the order they were named, so the hash is found near the front.
    auto& items = folder.subFileHashArray->array().items();
    auto it = std::find_if(items.begin(), items.end(), [&](const kit::Value& item) {
        const std::string* text = item.text();
        return text && *text == hash;
    });
    if (it != items.end())
        items.erase(it);
}

void HVTransferOperation::folderExpanded(bool complete)
{
    if (m_removed)
        return;
    m_folder->expanding = false;
    m_folder->listingFailed = !complete;
    auto folder = getTaskInfo();
    folder->inComplete = !m_folder->failed.empty() || m_folder->listingFailed;
    if (!finishFolderIfDone())
        return;
    // An empty folder ends here; its end is stored like any other.
    storeRecord(folder, true);
    transferChangedCallBack(folder);
    if (auto manager = HVTransferManager::manager(HVTransferDirectionDownload))
        manager->cancelOperationTaskId(folder->taskId);
}

bool HVTransferOperation::finishFolderIfDone()
{
    auto folder = getTaskInfo();
    if (m_folder->expanding || !m_folder->pending.empty() || folder->task_state == HVTaskStateFinished || isCanceled())
        return false;
    folder->task_state = HVTaskStateFinished;
    return true;
}

void HVTransferOperation::subFileChanged(const std::shared_ptr<HVTaskInfo>& file)
{
    if (m_removed || !m_folder || !file->taskId)
        return;
    auto folder = getTaskInfo();
    const std::string& id = *file->taskId;
    if (!isCanceled())
        folder->task_state = HVTaskStateTransferring;

    // Bytes from each file's own count, so a report repeated or a retry never adds twice.
    std::int64_t& counted = m_folder->bytes[id];
    m_folder->bytesTotal += file->total_transferred_bytes - counted;
    counted = file->total_transferred_bytes;
    const std::int64_t total = m_folder->bytesTotal;
    folder->total_transferred_bytes = folder->fileSize > 0 ? std::min(total, folder->fileSize) : total;

    bool finished = false;
    if (hasEnded(file->task_state)) {
        std::string hash = file->fileHash.value_or("");
        if (auto it = m_folder->pending.find(id); it != m_folder->pending.end()) {
            hash = it->second;
            m_folder->pending.erase(it);
            if (auto count = m_folder->pendingPerHash.find(hash); count != m_folder->pendingPerHash.end() && --count->second == 0)
                m_folder->pendingPerHash.erase(count);
        } else if (m_folder->expanding) {
            m_folder->ended.insert(id);
        }
        if (file->task_state == HVTaskStateFailed)
            m_folder->failed.insert(id);
        else
            m_folder->failed.erase(id);
        folder->inComplete = !m_folder->failed.empty() || m_folder->listingFailed;
        if (!m_folder->pendingPerHash.contains(hash))
            removeListedHash(*folder, hash);
        finished = finishFolderIfDone();
    }
    // The folder's record carries its hash list (one hash per file still to come), so writing
    // it for every report of every file would cost time in the square of the files.
    storeRecord(folder, finished);
    transferChangedCallBack(folder);
    if (finished) {
        if (auto manager = HVTransferManager::manager(HVTransferDirectionDownload))
            manager->cancelOperationTaskId(folder->taskId);
    }
}

void HVTransferOperation::storeRecord(const std::shared_ptr<HVTaskInfo>& record, bool now)
{
    if (!record)
        return;
    if (!kit::RunLoop::isMainThread()) {
        std::weak_ptr<HVTransferOperation> weak = sharedAs<HVTransferOperation>();
        kit::dispatch::main().async([weak, record, now] {
            if (auto self = weak.lock())
                self->storeRecord(record, now);
        });
        return;
    }
    m_stored.unstored = true;
    bool changed = !m_stored.written || record->task_state != m_stored.state || record->inComplete != m_stored.inComplete
        || hasEnded(record->task_state);
    if (now || changed)
        return writeRecord(record);
    if (m_stored.scheduled)
        return;
    m_stored.scheduled = true;
    std::weak_ptr<HVTransferOperation> weak = sharedAs<HVTransferOperation>();
    kit::dispatch::main().after(kStoreInterval, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_stored.scheduled = false;
        if (!self->m_removed && self->m_stored.unstored)
            self->writeRecord(self->getTaskInfo());
    });
}

void HVTransferOperation::writeRecord(const std::shared_ptr<HVTaskInfo>& record)
{
    m_stored.unstored = false;
    // A failed write is not lost: the next report writes at once. The table logs only the
    // first failure of a run of them.
    m_stored.written = HVDownloadTableOperation::shardDownloadTable()->updateData(singleRequest(record));
    m_stored.state = record->task_state;
    m_stored.inComplete = record->inComplete;
}
