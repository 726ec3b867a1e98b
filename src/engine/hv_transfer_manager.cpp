/*
 * Keeps one transfer manager per direction, made together on first use and never destroyed, and
 * routes each request to the manager of its direction or to whichever manager lists its task id.
 * Each manager holds its transfer operations three ways, guarded by m_mutex: a list, an index by
 * task id and an index by path. It mirrors them as rows of the download table and hands them to
 * its queue, which runs them. The lists change under the mutex on the caller's thread, while
 * starting, pausing and removing operations happens on the main thread. A new network parameter
 * stops every manager before any of them reloads its list from the table. A small adapter at the
 * end lets the facade reach these entry points.
 */
#include "engine/hv_transfer_manager.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "api/hv_facade_services.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "store/engine_config.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_download_table_operation.h"

namespace {

// Managers are indexed by direction, so a direction is valid only in the range 0 to kDirections -
// 1.
constexpr int kDirections = 4;

// Storage behind manager(): filled once by its call_once, then only read by index.
std::array<std::shared_ptr<HVTransferManager>, kDirections>& managers()
{
    // Made together, once, and never destroyed: callers reach them until the process ends.
    static auto* all = new std::array<std::shared_ptr<HVTransferManager>, kDirections>;
    return *all;
}

// Transfers start, pause and end on the main thread; a caller on another thread has its change
// made there, in the order asked.
void onMainThread(std::function<void()> work)
{
    // On the main thread the work runs before this returns. From any other thread it is queued and
    // the caller returns before the change is made.
    if (kit::RunLoop::isMainThread())
        work();
    else
        kit::dispatch::main().async(std::move(work));
}

// A missing key is ignored. A bucket that becomes empty is dropped, so any key still found holds
// at least one operation, which getTransferOperation's front() relies on.
template <typename Key>
void eraseFromIndex(std::unordered_map<Key, HVTransferManager::Operations>& index, const Key& key,
    const std::shared_ptr<HVTransferOperation>& operation)
{
    auto found = index.find(key);
    if (found == index.end())
        return;
    std::erase(found->second, operation);
    if (found->second.empty())
        index.erase(found);
}

// Wraps the records in one "multi" request, so a whole list is written or deleted in a single call
// to the download table.
kit::Dict multiRequest(const HVTransferManager::Records& records)
{
    kit::Array list;
    for (const auto& record : records)
        list.append(record);
    return { { kDBOperationMethodKey, kDBOperationMethodValueMulti }, { kDBOperationParamsKey, std::move(list) } };
}

}

// --- Class operations ---------------------------------------------------------------------------

std::shared_ptr<HVTransferManager> HVTransferManager::manager(int direction)
{
    // The first caller on any thread builds all four managers while concurrent callers wait. Each
    // init() runs inside this once-block, so init() must not call manager() itself.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int each = 0; each < kDirections; ++each) {
            auto made = std::make_shared<HVTransferManager>(Passkey {});
            // The direction is set before init() and before the manager is published, so
            // managers()[i] always serves direction i.
            made->setDirection(each);
            made->init();
            managers()[std::size_t(each)] = std::move(made);
        }
    });
    // An out-of-range direction gives nullptr, and the static entry points check for it. Fixed
    // directions such as HVTransferDirectionFolderFile are used without a check.
    if (direction < 0 || direction >= kDirections)
        return nullptr;
    return managers()[std::size_t(direction)];
}

// Always four entries, in direction order, so a look-up by task id stops at the lowest direction
// that lists it.
std::vector<std::shared_ptr<HVTransferManager>> HVTransferManager::getAllTransferManagers()
{
    std::vector<std::shared_ptr<HVTransferManager>> all;
    for (int direction = 0; direction < kDirections; ++direction)
        all.push_back(manager(direction));
    return all;
}

void HVTransferManager::setNetworkParam(const std::shared_ptr<NetworkParam>& param)
{
    // Nothing of the previous session may run on while the lists are rebuilt: it would go on
    // writing rows under the new user.
    for (auto& each : getAllTransferManagers())
        each->stopAllOperations();
    // Each instance stores the parameter, stops again (nothing is running by now) and rebuilds its
    // list from the table.
    for (auto& each : getAllTransferManagers())
        each->setNetworkParamOnInstance(param);
}

// A null request or an invalid direction gives no task id.
kit::Text HVTransferManager::addFile(const std::shared_ptr<HVTransferInfo>& request)
{
    if (!request)
        return std::nullopt;
    auto holder = manager(request->direction);
    return holder ? holder->addFileOnInstance(request) : std::nullopt;
}

void HVTransferManager::resumeTransfer(const kit::Text& taskId)
{
    if (auto holder = managerFromTransferId(taskId))
        holder->resumeTransferOnInstance(taskId);
}

void HVTransferManager::pauseTransfer(const kit::Text& taskId)
{
    // The record may belong to any direction, so it is found across all managers.
    auto record = getTaskInfo(taskId);
    if (!record)
        return;
    // For a folder, its children waiting or running in the folder-file queue are dropped and
    // marked paused before the folder itself is paused.
    if (record->isDir)
        manager(HVTransferDirectionFolderFile)->pauseOperationsByParentTaskId(taskId);
    if (auto holder = managerFromTransferId(taskId))
        holder->pauseTransferOnInstance(taskId);
}

bool HVTransferManager::deleteTransfer(const kit::Text& taskId, bool isDeleteFile)
{
    auto record = getTaskInfo(taskId);
    // An id that no manager lists counts as already deleted.
    if (!record)
        return true;
    bool deleted = true;
    if (record->isDir)
        deleted = manager(HVTransferDirectionFolderFile)->deleteSubFileOperationArrayByParentId(taskId);
    if (auto holder = managerFromTransferId(taskId); holder && deleted)
        deleted = holder->deleteTransferOnInstance(taskId, isDeleteFile);
    return deleted;
}

std::shared_ptr<HVTaskInfo> HVTransferManager::getTaskInfo(const kit::Text& taskId)
{
    auto operation = operationFromTransferId(taskId);
    return operation ? operation->getTaskInfo() : nullptr;
}

HVTransferManager::Records HVTransferManager::getTranferList(int direction)
{
    auto holder = manager(direction);
    return holder ? holder->getTranferList() : Records {};
}

void HVTransferManager::pauseAllTransfer(int direction)
{
    if (auto holder = manager(direction))
        holder->pauseAllTransfer();
}

bool HVTransferManager::deleteAllTransfer(int direction)
{
    auto holder = manager(direction);
    if (!holder)
        return true;
    // The folder-file manager is cleared too, even when this direction's delete failed. The result
    // is true only if both deletes succeeded.
    bool deleted = holder->deleteAllTransfer();
    return manager(HVTransferDirectionFolderFile)->deleteAllTransfer() && deleted;
}

std::shared_ptr<HVTransferManager> HVTransferManager::managerFromTransferId(const kit::Text& taskId)
{
    // Four hashed look-ups, each under its own manager's mutex.
    for (auto& each : getAllTransferManagers()) {
        if (each->getTransferOperation(taskId))
            return each;
    }
    return nullptr;
}

std::shared_ptr<HVTransferOperation> HVTransferManager::operationFromTransferId(const kit::Text& taskId)
{
    for (auto& each : getAllTransferManagers()) {
        if (auto operation = each->getTransferOperation(taskId))
            return operation;
    }
    return nullptr;
}

// --- Instance operations ------------------------------------------------------------------------

void HVTransferManager::init()
{
    m_maxTransferCount = EngineConfig::enginConfig()->maxTransferCount();
    // One transfer at a time per direction, whatever the setting says.
    m_transferringQueue = PQOperationQueue::create();
    // sharedAs needs the manager to be owned by a shared_ptr already, so init() must follow
    // make_shared, as manager() does. The observer holds only a weak pointer and does nothing once
    // the manager is gone.
    std::weak_ptr<HVTransferManager> weak = sharedAs<HVTransferManager>();
    kit::NotificationCenter::defaultCenter().addObserver(this, kRegionAddressChanged, [weak](const kit::Notification& notification) {
        if (auto self = weak.lock())
            self->resetRegion(notification);
    });
}

std::shared_ptr<NetworkParam> HVTransferManager::networkParam() const
{
    // The parameter is read under the lock because setNetworkParamOnInstance may replace it from
    // another thread.
    std::scoped_lock lock(m_mutex);
    return m_networkParam;
}

HVTransferManager::Operations HVTransferManager::allOperationArray() const
{
    // A copy made under the lock. Callers loop over it and call into operations without holding
    // m_mutex, and list changes made meanwhile do not disturb their loop.
    std::scoped_lock lock(m_mutex);
    return m_allOperationArray;
}

// The caller holds m_mutex. An operation whose record has no taskId goes only into the list and
// the path index, so getTransferOperation never finds it.
void HVTransferManager::appendOperationLocked(const std::shared_ptr<HVTransferOperation>& operation)
{
    m_allOperationArray.push_back(operation);
    auto record = operation->getTaskInfo();
    // Several operations with one id share a bucket, and look-ups return the first one added.
    if (record->taskId)
        m_operationsById[*record->taskId].push_back(operation);
    m_operationsByPath[record->path].push_back(operation);
}

void HVTransferManager::removeOperationsLocked(const Operations& operations)
{
    if (operations.empty())
        return;
    // Collecting the leaving pointers first lets the list be filtered in one pass. For example,
    // removing 2 of 100 operations scans the list once, not once per operation.
    std::unordered_set<const HVTransferOperation*> leaving;
    for (const auto& operation : operations)
        leaving.insert(operation.get());
    std::erase_if(m_allOperationArray, [&](const auto& operation) { return leaving.contains(operation.get()); });
    for (const auto& operation : operations) {
        auto record = operation->getTaskInfo();
        if (record->taskId)
            eraseFromIndex(m_operationsById, *record->taskId, operation);
        eraseFromIndex(m_operationsByPath, record->path, operation);
    }
}

void HVTransferManager::replaceOperationsLocked(Operations operations)
{
    // All three structures are rebuilt from nothing, so no index entry of the previous session can
    // outlive the new list.
    m_allOperationArray.clear();
    m_operationsById.clear();
    m_operationsByPath.clear();
    for (const auto& operation : operations)
        appendOperationLocked(operation);
}

void HVTransferManager::setNetworkParamOnInstance(const std::shared_ptr<NetworkParam>& param)
{
    {
        // The lock is released before stopAllOperations and initTransferListFromDb, which take
        // m_mutex themselves.
        std::scoped_lock lock(m_mutex);
        m_networkParam = param;
    }
    stopAllOperations();
    initTransferListFromDb();
}

void HVTransferManager::stopAllOperations()
{
    // The list is kept; only the operations are stopped and the queue is emptied.
    for (auto& operation : allOperationArray())
        operation->stop();
    m_transferringQueue->cancelAllOperations();
}

void HVTransferManager::initTransferListFromDb()
{
    // Only rows of this manager's direction are read. A failed query yields an empty list, which
    // then replaces the current one.
    auto records = getTaskInfosFromDb();
    auto param = networkParam();
    Operations reloaded;
    for (auto& record : records) {
        // Nothing restarts by itself: what was waiting or running comes back paused.
        if (record->task_state == HVTaskStateWaiting || record->task_state == HVTaskStateTransferring)
            record->task_state = HVTaskStatePaused;
        reloaded.push_back(HVTransferOperation::initWithTransferInfo(record, param));
    }
    {
        std::scoped_lock lock(m_mutex);
        // Swapped under one lock, so a reader sees either the old list or the whole new one.
        replaceOperationsLocked(std::move(reloaded));
    }
    // The rows now carry the paused states and the local paths the tasks assigned.
    updateTaskInfosToDb(records);
}

kit::Text HVTransferManager::addFileOnInstance(const std::shared_ptr<HVTransferInfo>& request)
{
    if (!request)
        return std::nullopt;
    // The operation is built from the request and the current network parameter; its record may
    // differ from the request.
    auto operation = HVTransferOperation::initWithTransferInfo(taskInfoWithTransferInfo(*request), networkParam());
    auto record = operation->getTaskInfo();
    // A transfer without a row would vanish at the next start: it is refused instead. A
    // full-size image is never stored.
    if (!record->isOriginalImage && !HVTransferOperation::insertTaskInfoToDb(record)) {
        kit::Log::error("transfer: cannot store the new transfer of " + record->path.value_or("") + "; it is refused");
        return std::nullopt;
    }
    {
        std::scoped_lock lock(m_mutex);
        appendOperationLocked(operation);
    }
    // The id is returned at once, even when the operation is queued later on the main thread.
    auto taskId = operation->getTaskId();
    onMainThread([queue = m_transferringQueue, operation] { queue->addOperation(operation); });
    return taskId;
}

void HVTransferManager::resumeTransferOnInstance(const kit::Text& taskId)
{
    // Only this manager's index is searched; the static resumeTransfer has already picked the
    // manager.
    auto operation = getTransferOperation(taskId);
    if (!operation)
        return;
    onMainThread([queue = m_transferringQueue, operation] {
        queue->addOperation(operation);
        // Behind another transfer it waits for its turn, and says so.
        auto running = queue->runningQueue();
        if (std::find(running.begin(), running.end(), operation) == running.end())
            operation->markWaiting();
    });
}

void HVTransferManager::pauseTransferOnInstance(const kit::Text& taskId)
{
    if (auto operation = getTransferOperation(taskId))
        onMainThread([operation] { operation->pause(); });
}

bool HVTransferManager::deleteTransferOnInstance(const kit::Text& taskId, bool isDeleteFile)
{
    auto operation = getTransferOperation(taskId);
    if (!operation)
        return true;
    // The row goes first: a transfer whose row stays would come back at the next start, so
    // when the row cannot be deleted the transfer stays too, and the caller learns it.
    if (!HVTransferOperation::deleteTaskInfoToDb(operation->getTaskInfo())) {
        kit::Log::error("transfer: cannot delete the row of " + taskId.value_or("") + "; the transfer is kept");
        return false;
    }
    {
        std::scoped_lock lock(m_mutex);
        // The operation leaves the lists at once, so look-ups stop finding it even while its
        // removal is still queued for the main thread.
        removeOperationsLocked({ operation });
    }
    onMainThread([operation, isDeleteFile] { operation->remove(isDeleteFile); });
    return true;
}

HVTransferManager::Records HVTransferManager::getTranferList() const
{
    Records records;
    for (auto& operation : allOperationArray())
        records.push_back(operation->getTaskInfo());
    return records;
}

void HVTransferManager::pauseAllTransfer()
{
    // The waiting transfers will not start: they show as paused, not as waiting.
    for (auto& dropped : m_transferringQueue->cancelAllOperations()) {
        if (auto operation = std::dynamic_pointer_cast<HVTransferOperation>(dropped))
            operation->markPaused();
    }
}

void HVTransferManager::pauseOperationsByParentTaskId(const kit::Text& taskId)
{
    // Drops the folder's children from this queue and marks each one dropped as paused.
    for (auto& dropped : m_transferringQueue->pauseOperationsByParentTaskId(taskId)) {
        if (auto operation = std::dynamic_pointer_cast<HVTransferOperation>(dropped))
            operation->markPaused();
    }
}

// The queue drops the operations of this id, and none of them is marked.
void HVTransferManager::cancelOperationTaskId(const kit::Text& taskId)
{
    m_transferringQueue->cancelOperationsByTaskid(taskId);
}

bool HVTransferManager::deleteAllTransfer()
{
    // The snapshot fixes which operations go: the rows deleted, the list entries removed and the
    // operations removed are the same set.
    Operations operations = allOperationArray();
    Records records;
    for (auto& operation : operations)
        records.push_back(operation->getTaskInfo());
    // As for one transfer: rows that cannot be deleted keep their transfers listed.
    if (!deleteTaskInfos(records)) {
        kit::Log::error("transfer: cannot delete the rows of direction " + std::to_string(m_direction) + "; the transfers are kept");
        return false;
    }
    {
        std::scoped_lock lock(m_mutex);
        removeOperationsLocked(operations);
    }
    // Stopped first, so that none of them starts or reports while the others go.
    for (auto& operation : operations)
        operation->stop();
    m_transferringQueue->cancelAllOperations();
    // Then each goes as one deleted alone does: its partial file with it, never a finished file.
    onMainThread([operations] {
        for (auto& operation : operations)
            operation->remove(false);
    });
    return true;
}

std::shared_ptr<HVTransferOperation> HVTransferManager::getTransferOperation(const kit::Text& taskId) const
{
    // No id gives nullptr without taking the lock.
    if (!taskId)
        return nullptr;
    std::scoped_lock lock(m_mutex);
    auto found = m_operationsById.find(*taskId);
    return found == m_operationsById.end() ? nullptr : found->second.front();
}

bool HVTransferManager::deleteSubFileOperationArrayByParentId(const kit::Text& taskId)
{
    // No parent id means there are no children, which counts as deleted.
    if (!taskId)
        return true;
    bool deleted = true;
    for (auto& operation : allOperationArray()) {
        // A failure does not stop the loop: every child that can go is deleted, and false reports
        // the ones kept.
        if (operation->getTaskInfo()->parentTaskId == taskId && !deleteTransferOnInstance(operation->getTaskId(), false))
            deleted = false;
    }
    return deleted;
}

std::shared_ptr<HVTaskInfo> HVTransferManager::getTaskByHash(const kit::Text& hash, const kit::Text&, const kit::Text& path) const
{
    // Called for every file a folder download names: a look-up by path, then the few
    // operations with that path (the hash of a record may change as its file is learnt).
    std::scoped_lock lock(m_mutex);
    // Only folder-file records match. For example, two folder downloads naming the same path with
    // different hashes share one bucket, and only the one whose hash matches is returned.
    auto found = m_operationsByPath.find(path);
    if (found == m_operationsByPath.end())
        return nullptr;
    for (auto& operation : found->second) {
        auto record = operation->getTaskInfo();
        if (record->direction == HVTransferDirectionFolderFile && record->fileHash == hash && record->path == path)
            return record;
    }
    return nullptr;
}

std::shared_ptr<HVTaskInfo> HVTransferManager::taskInfoWithTransferInfo(const HVTransferInfo& request) const
{
    // The task id and state are not set from the request. They are whatever HVTaskInfo::create
    // gives.
    auto record = HVTaskInfo::create();
    record->direction = request.direction;
    record->downloadPath = request.downloadPath;
    record->localPath = request.localPath;
    record->path = request.path;
    record->path_type = request.path_type;
    record->from = request.from;
    record->prefix_neid = request.prefix_neid;
    record->neid = request.neid;
    record->rev = request.rev;
    record->isDir = request.isDir;
    // The request's parentTransferId becomes the record's parentTaskId, which pauses and deletes
    // of a folder match on.
    record->parentTaskId = request.parentTransferId;
    record->fileHash = request.fileHash;
    record->isOriginalImage = request.isOriginalImage;
    record->originalImageNum = request.originalImageNum;
    return record;
}

HVTransferManager::Records HVTransferManager::getTaskInfosFromDb() const
{
    Records records;
    auto rows = HVDownloadTableOperation::shardDownloadTable()->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
    if (!rows)
        return records;
    for (const auto& row : *rows) {
        // A row that does not convert to an HVTaskInfo is skipped.
        auto record = row.objectAs<HVTaskInfo>();
        if (record && record->direction == m_direction)
            records.push_back(std::move(record));
    }
    return records;
}

bool HVTransferManager::updateTaskInfosToDb(const Records& records) const
{
    // True only if the table reports that the multi-row update succeeded.
    return HVDownloadTableOperation::shardDownloadTable()->updateData(multiRequest(records));
}

bool HVTransferManager::deleteTaskInfos(const Records& records) const
{
    return HVDownloadTableOperation::shardDownloadTable()->deleteData(multiRequest(records));
}

void HVTransferManager::resetRegion(const kit::Notification& notification)
{
    const auto& region = notification.userInfo.get("region");
    auto param = networkParam();
    // Changes nothing when no network parameter is set yet or when the region is absent or null.
    if (!param || !region.hasValue() || region.isNull())
        return;
    auto* text = region.text();
    // A region that is not text, or is empty, is also ignored.
    if (!text || text->empty())
        return;
    // Every operation holds this very object: uploads read the file server at each request.
    param->setFileServer(*text);
}

// --- The facade's transfer seam ---------------------------------------------------------------

namespace {

// Adapts the facade's plain request to an HVTransferInfo and forwards each call to the static
// HVTransferManager entry points.
class TransferManagerService final : public HVTransferManagerService {
public:
    void setNetworkParam(const std::shared_ptr<NetworkParam>& param) override { HVTransferManager::setNetworkParam(param); }
    kit::Text addFile(const HVTransferRequest& request) override
    {
        // Directions outside 0 to HVTransferDirectionFolderFile are refused before any
        // HVTransferInfo is made, so the enum cast below only sees valid values.
        if (request.direction < 0 || request.direction > HVTransferDirectionFolderFile)
            return std::nullopt;
        auto info = HVTransferInfo::create();
        info->direction = static_cast<HVTransferDirection>(request.direction);
        info->path = request.path;
        info->path_type = request.path_type;
        info->from = request.from;
        info->prefix_neid = request.prefix_neid;
        info->neid = request.neid;
        info->localPath = request.localPath;
        info->downloadPath = request.downloadPath;
        info->rev = request.rev;
        info->fileHash = request.fileHash;
        info->parentTransferId = request.parentTransferId;
        info->isDir = request.isDir;
        info->isOriginalImage = request.isOriginalImage;
        info->originalImageNum = request.originalImageNum;
        return HVTransferManager::addFile(info);
    }
};

}

void HVTransferManagerInstallFacadeServices()
{
    // After this, the facade's transfer calls reach the managers through a new adapter.
    HVFacadeServices::setTransferManager(std::make_shared<TransferManagerService>());
}
