#include "tasks/hv_task.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/helpers/string_helpers.h"
#include "core/util/hv_util_hash.h"
#include "core/util/hv_util_paths.h"
#include "core/util/hv_util_sizes.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/media/photo_library.h"
#include "tasks/hv_task_internal.h"
#include "tasks/hv_task_operations.h"
#include "tasks/hv_task_store.h"
#include "tasks/hv_user_session.h"

using namespace hv_task_internal;

std::shared_ptr<HVTask> HVTask::createWithTaskParam(const std::shared_ptr<TaskParam>& param, std::int64_t fileSize,
    const std::shared_ptr<NetworkParam>& networkParam, const std::shared_ptr<HVTask>& parentTask)
{
    auto task = std::make_shared<HVTask>(Passkey {});
    task->initCommon(param, networkParam);
    auto& stats = *task->m_info->taskStat;
    stats.setTask_id(hv_stringWithUUID());
    stats.setDirection(param->direction());
    stats.setServerPath(networkParam ? networkParam->fileServer() : std::nullopt);
    stats.setUserOperType(param->user_oper_type());
    stats.setIs_dir(param->is_dir());
    stats.setSync_id(param->sync_id());
    stats.setSrc_path(param->src_path());
    stats.setSrc_path_type(param->src_path_type());
    stats.setSrc_from(param->src_from());
    stats.setSrc_prefix_neid(param->src_prefix_neid());
    stats.setDst_path(param->dst_path());
    stats.setDst_path_type(param->dst_path_type());
    stats.setDst_from(param->dst_from());
    stats.setDst_prefix_neid(param->dst_prefix_neid());
    stats.setPrecalc_total_bytes(fileSize);
    stats.setRev(param->rev());
    if (parentTask) {
        stats.setParent_task_id(parentTask->getTaskId());
        std::lock_guard lock(parentTask->m_mutex);
        parentTask->m_children.push_back(task);
    } else if (!task->saveFirstRow()) {
        // A task without a row would vanish at the next start: it is refused at once.
        return nullptr;
    }
    task->postStats("task_add");
    std::weak_ptr<HVTask> weak = task;
    task->m_regionObservation = kit::NotificationCenter::defaultCenter().addObserver("KRegionAddressChanged",
        [weak](const kit::Notification& notification) {
            if (auto self = weak.lock())
                self->resetRegion(notification);
        });
    return task;
}

std::shared_ptr<HVTask> HVTask::createWithTaskParam(const std::shared_ptr<TaskParam>& param,
    const std::shared_ptr<kit::MutableArray>& fileBits, const std::shared_ptr<TaskStats>& taskStat,
    const std::shared_ptr<NetworkParam>& networkParam, const std::shared_ptr<HVTask>& parentTask)
{
    auto task = std::make_shared<HVTask>(Passkey {});
    task->initCommon(param, networkParam);
    task->m_info->fileBits = fileBits;
    if (taskStat)
        task->m_info->taskStat = taskStat;
    if (parentTask) {
        task->m_info->taskStat->setParent_task_id(parentTask->getTaskId());
        std::lock_guard lock(parentTask->m_mutex);
        parentTask->m_children.push_back(task);
    }
    task->postStats("task_add");
    return task;
}

void HVTask::initCommon(const std::shared_ptr<TaskParam>& param, const std::shared_ptr<NetworkParam>& networkParam)
{
    m_info = TaskInfo::create();
    m_info->taskParam = param ? param : TaskParam::create();
    m_taskQueue = TaskOperationQueue::create(int(std::clamp<std::int64_t>(m_info->taskParam->max_thread_size(), 1, 64)));
    m_networkParam = networkParam ? networkParam : NetworkParam::createWithServer(std::nullopt, std::nullopt, std::nullopt);
}

HVTask::~HVTask()
{
    if (m_taskQueue)
        m_taskQueue->cancelAllOperations();
}

void HVTask::postStats(const char* name)
{
    std::lock_guard lock(m_mutex);
    postStatsLocked(name);
}

void HVTask::postStatsLocked(const char* name)
{
    // A removed task is gone from every list: nothing of it is reported any more.
    if (m_deleted)
        return;
    // A change whose row could not be written before is written with this one.
    if (m_saveOwed)
        saveTask();
    // Copied with the change it reports: a later change on another thread must not show in it.
    auto copy = m_info->taskStat->copy();
    if (std::string_view(name) == "task_changed")
        m_forNotiTaskStats = copy;
    kit::dispatch::main().async([name = std::string(name), copy] {
        kit::NotificationCenter::defaultCenter().post(name, kit::Value(copy));
    });
}

void HVTask::reportProgressLocked()
{
    if (m_deleted || m_progressReportPending)
        return;
    m_progressReportPending = true;
    kit::dispatch::main().async([self = sharedAs<HVTask>()] {
        std::lock_guard lock(self->m_mutex);
        self->m_progressReportPending = false;
        // Once the state has changed, its own report carries these figures already.
        if (self->m_info->taskStat->task_state() == Transferring)
            self->postStatsLocked("task_changed");
    });
}

std::shared_ptr<TaskStats> HVTask::forNotiTaskStats() const
{
    std::lock_guard lock(m_mutex);
    return m_forNotiTaskStats;
}

std::shared_ptr<TaskInfo> HVTask::storedSnapshotLocked() const
{
    // A snapshot of what is stored, so that the store never reads the live record while block
    // reports change it.
    auto snapshot = TaskInfo::create();
    snapshot->taskParam = TaskParam::createWithAttributes(kit::Value(m_info->taskParam->objectToDictionary()));
    snapshot->taskStat = m_info->taskStat->copy();
    snapshot->fileBits = m_info->fileBits ? m_info->fileBits->copy() : nullptr;
    return snapshot;
}

std::shared_ptr<TaskInfo> HVTask::saveSnapshotLocked()
{
    // The progress saves count their interval from the latest snapshot a save took.
    m_lastSaveTime = steadySeconds();
    return storedSnapshotLocked();
}

kit::Status HVTask::store(const TaskInfo& snapshot, bool first)
{
    auto failure = kit::makeError(kit::ErrorKind::Other, "the database does not open");
    bool saved = HVTaskStore::create()->saveTaskInfo(snapshot, [this] { return !m_deleted.load(); }, &failure);
    if (first) {
        if (!saved)
            kit::Log::warning("task manager: a new task is refused: its row cannot be written (" + failure.message + ")");
        return saved ? kit::Status() : kit::Status(failure);
    }
    std::lock_guard lock(m_mutex);
    if (saved || m_deleted) {
        if (m_saveOwed && saved)
            kit::Log::info("task " + kit::describe(m_info->taskStat->task_id()) + ": stored again");
        m_saveOwed = false;
        if (saved)
            return {};
        return kit::makeError(kit::ErrorKind::Cancelled, "the task was removed");
    }
    // Tried again at the task's next report; said once, not at every block.
    if (!m_saveOwed) {
        kit::Log::warning("task " + kit::describe(m_info->taskStat->task_id()) + ": its row cannot be written ("
            + failure.message + "); tried again at its next change");
    }
    m_saveOwed = true;
    return failure;
}

bool HVTask::saveFirstRow()
{
    std::shared_ptr<TaskInfo> snapshot;
    {
        std::lock_guard lock(m_mutex);
        if (m_info->taskParam->user_oper_type() == kUnsavedOperationType)
            return true;
        snapshot = storedSnapshotLocked();
    }
    return bool(store(*snapshot, true));
}

void HVTask::saveTask()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_info->taskParam->user_oper_type() == kUnsavedOperationType || m_deleted)
            return;
        // One save waits on the main thread at a time: it stores the record as it is when it
        // runs, so the changes made meanwhile are in it. A save for every block of a large file
        // would keep the main thread from starting the next requests.
        if (m_savePending)
            return;
        m_savePending = true;
    }
    kit::dispatch::main().async([self = sharedAs<HVTask>()] {
        std::shared_ptr<TaskInfo> snapshot;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_savePending = false;
            snapshot = self->saveSnapshotLocked();
        }
        // Checked again on the store's queue: a delete that came after this save was queued
        // must not be undone by it.
        (void)self->store(*snapshot, false); // a failure is owed to the next report
    });
}

kit::Status HVTask::storeNow()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_info->taskParam->user_oper_type() == kUnsavedOperationType)
            return {};
    }
    // On the main queue, as every save, so that a save queued before this one (holding an
    // older snapshot when it runs) is stored before it, never after.
    auto stored = std::make_shared<kit::Status>();
    bool answered = callOnMainAndWait(
        [self = sharedAs<HVTask>(), stored](std::function<void()> done) {
            std::shared_ptr<TaskInfo> snapshot;
            {
                std::lock_guard lock(self->m_mutex);
                snapshot = self->saveSnapshotLocked();
            }
            *stored = self->store(*snapshot, false);
            done();
        },
        kLookupTimeLimit);
    if (!answered)
        return kit::makeError(kit::ErrorKind::TimedOut, "the row was not stored in time");
    return *stored;
}

void HVTask::saveProgressLocked()
{
    // A save already on its way stores the record as it is when it runs: this block with it.
    if (m_savePending || m_progressSaveDue || m_deleted)
        return;
    double wait = m_lastSaveTime + kProgressSaveInterval - steadySeconds();
    if (wait <= 0) {
        saveTask();
        return;
    }
    m_progressSaveDue = true;
    kit::dispatch::main().after(kit::Seconds(wait), [self = sharedAs<HVTask>()] {
        {
            std::lock_guard lock(self->m_mutex);
            self->m_progressSaveDue = false;
            // Paused, failed or finished meanwhile: that change saved what it had to (a stop
            // for the others' sake saves nothing, and neither does this).
            if (self->m_info->taskStat->task_state() != Transferring)
                return;
        }
        self->saveTask();
    });
}

void HVTask::setState(std::int32_t state)
{
    std::lock_guard lock(m_mutex);
    auto& stats = *m_info->taskStat;
    if (stats.task_state() == state)
        return;
    if (state == Transferring) {
        stats.setStart_time_ms(nowMilliseconds());
        stats.setStart_transferred_bytes(stats.total_transferred_bytes());
    } else if (state == Failed || state == Finished) {
        stats.setTotal_elapsed_ms(nowMilliseconds() - stats.start_time_ms());
    }
    stats.setTask_state(state);
    postStatsLocked("task_changed");
    // An end state is stored when it is reported: a restart must find it, error code and all.
    if (state == Failed || state == Finished)
        saveTask();
}

bool HVTask::isCurrentRunLocked(std::uint64_t run) const
{
    return m_run == run && m_info->taskStat->task_state() == Transferring;
}

bool HVTask::isCurrentRun(std::uint64_t run) const
{
    std::lock_guard lock(m_mutex);
    return isCurrentRunLocked(run);
}

void HVTask::failRun(std::uint64_t run, const kit::Text& code, const kit::Text& message)
{
    std::lock_guard lock(m_mutex);
    if (isCurrentRunLocked(run))
        onError(code, message);
}

void HVTask::failLocalFile(std::uint64_t run)
{
    std::lock_guard lock(m_mutex);
    if (isCurrentRunLocked(run))
        onError(std::string(kLocalFileErrorCode), m_info->taskStat->message());
}

void HVTask::prepareTask()
{
    std::lock_guard lock(m_mutex);
    auto& stats = *m_info->taskStat;
    if (stats.task_state() == Failed) {
        auto code = stats.server_error_code().value_or("");
        bool resumable = code == kPassingLocalFileCode
            || std::any_of(std::begin(kResumableCodes), std::end(kResumableCodes),
                [&](const char* resumableCode) { return code == resumableCode; });
        if (!resumable) {
            m_info->fileBits = kit::MutableArray::create();
            for (auto setter : { &TaskStats::setStart_time_ms, &TaskStats::setTotal_delayed_ms,
                     &TaskStats::setTotal_elapsed_ms, &TaskStats::setFiles_complete, &TaskStats::setFiles_failed,
                     &TaskStats::setPrecalc_total_bytes, &TaskStats::setPrecalc_total_files,
                     &TaskStats::setTotal_lost_bytes, &TaskStats::setTotal_transferred_bytes,
                     &TaskStats::setStart_transferred_bytes })
                (stats.*setter)(0);
            stats.setPause_reason(0);
            m_hashArr.clear();
        }
        stats.setErr_code(0);
        stats.setServer_status_code(std::string());
        stats.setServer_error_code(std::string());
        stats.setMessage(std::string());
    } else if (stats.task_state() == Paused) {
        stats.setTotal_transferred_bytes(getRealTransferredBytes());
    }
    m_totalChunkBytes = 0;
    m_commitStarted = false;
    setState(Waiting);
}

void HVTask::run()
{
    std::uint64_t run = 0;
    {
        std::lock_guard lock(m_mutex);
        // Only a prepared task starts: one paused or failed after it was prepared (its queued
        // start comes late) stays as it is.
        if (m_info->taskStat->task_state() != Waiting)
            return;
        run = ++m_run;
        setState(Transferring);
    }
    m_taskQueue->addOperation(HVTaskRunOperation::create(sharedAs<HVTask>(), run));
}

void HVTask::doRun(std::uint64_t run)
{
    auto self = sharedAs<HVTask>(); // block operations and callbacks may outlive the manager's reference
    bool isDir = false;
    std::int64_t blockSize = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!isCurrentRunLocked(run))
            return; // paused, removed or started again before this run began
        isDir = m_info->taskStat->is_dir();
        blockSize = m_info->taskParam->block_size();
        if (isDir) {
            setState(Finished);
            postStatsLocked("task_finish");
            return;
        }
    }
    // Without a block size the blocks cannot be counted: refuse rather than divide by zero.
    if (blockSize <= 0 || !fetchFileSize()) {
        failRun(run, std::string(kSizeErrorCode), localized(kGetFileErrorMessage));
        return;
    }
    if (!isCurrentRun(run))
        return; // paused or removed while the size was looked up
    std::int64_t size = 0;
    int direction = 0;
    {
        std::lock_guard lock(m_mutex);
        size = m_info->taskStat->precalc_total_bytes();
        direction = m_info->taskParam->direction();
    }
    if (size == 0) {
        transferZeroSizeFile(run);
        return;
    }
    calculateFileSection();
    if (!openFile(run)) {
        failLocalFile(run);
        return;
    }
    if (direction != 1) {
        // Blocks go to the upload region's server: it must be known before the first block.
        if (!waitForRegion()) {
            failRun(run, std::string(kSizeErrorCode), localized(kGetFileErrorMessage));
            return;
        }
        auto info = HVUploadFileInfo::create(size, blockSize);
        info->run = run;
        std::vector<std::int64_t> queued;
        {
            std::lock_guard lock(m_mutex);
            if (!isCurrentRunLocked(run))
                return;
            for (std::size_t i = 0; i < m_info->fileBits->count(); ++i) {
                if (!kit::boolValue(m_info->fileBits->objectAt(i)) || m_hashArr[i].empty())
                    queued.push_back(std::int64_t(i));
            }
        }
        for (auto index : queued)
            m_taskQueue->addOperation(HVTaskUploadOperation::create(self, info, index));
        if (queued.empty())
            startCommitWhenReady(run);
        return;
    }
    std::int64_t left = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!isCurrentRunLocked(run))
            return;
        const auto& stats = *m_info->taskStat;
        const auto& param = *m_info->taskParam;
        auto info = HVDownloadFileBlockInfo::create(stats.src_path(), stats.rev(), size, blockSize, param.src_path_type(),
            param.src_from(), param.src_prefix_neid());
        info->partialPath = stats.dst_path().value_or("");
        info->run = run;
        for (std::size_t i = 0; i < m_info->fileBits->count(); ++i) {
            if (!kit::boolValue(m_info->fileBits->objectAt(i)))
                ++left;
        }
        m_blocksLeft = left;
        m_downloadInfo = info;
        m_downloadCursor = 0;
        startContentCheckLocked(run, info->partialPath);
    }
    if (left == 0)
        finishDownload(run);
    else
        queueDownloadBlocks(run);
}

void HVTask::calculateFileSection()
{
    std::lock_guard lock(m_mutex);
    auto& bits = m_info->fileBits;
    auto count = getTotalBlockCount();
    // A map made for another size or another version of the file would mix blocks of two
    // files, and one whose partial file is gone (removed, or named in a form of an earlier
    // version, which is never resumed) counts blocks that are nowhere on disk: start it anew.
    bool partialGone = m_info->taskParam->direction() == 1 && !hasOwnPartialFileLocked();
    bool mapFits = bits && bits->count() > 0 && std::int64_t(bits->count()) == count;
    if (mapFits && !m_sourceChanged && !partialGone) {
        if (m_hashArr.size() != bits->count())
            m_hashArr.resize(bits->count());
    } else {
        startBlocksAnewLocked();
    }
    m_sourceChanged = false;
}

void HVTask::startBlocksAnewLocked()
{
    auto count = getTotalBlockCount();
    auto bits = kit::MutableArray::create();
    for (std::int64_t i = 0; i < count; ++i)
        bits->append(false);
    m_info->fileBits = bits;
    m_info->taskStat->setTotal_transferred_bytes(0);
    m_hashArr.assign(std::size_t(count), std::string());
}

void HVTask::pause(std::int32_t reason)
{
    {
        std::lock_guard lock(m_mutex);
        auto state = m_info->taskStat->task_state();
        if (state == Paused || state == Failed || state == Finished)
            return;
        m_info->taskStat->setPause_reason(reason);
        setState(Paused);
        // The stopped run's open file goes with it (closed once no block still reads it): the
        // next run opens its own.
        m_fileHandle.reset();
    }
    m_taskQueue->cancelAllOperations();
    if (getTaskState() == Paused && reason != kPauseByRemoval)
        saveTask();
}

void HVTask::markDeleted()
{
    m_deleted = true;
    for (const auto& child : children())
        child->markDeleted();
}

bool HVTask::remove(bool)
{
    pause(kPauseByRemoval);
    if (!m_deleted)
        return true; // stopped with the others: it resumes from its partial file later
    // A removed download's partial file is of no use to anyone: it goes (never a finished
    // file). Its blocks were cancelled above, so nothing writes into it any more.
    std::string partial;
    {
        // Wherever its row says it lies.
        std::lock_guard lock(m_mutex);
        partial = deletablePartialFileLocked();
    }
    if (!partial.empty() && kit::FileSystem::current().exists(partial))
        (void)kit::FileSystem::current().remove(partial);
    return true;
}

void HVTask::resetTask()
{
    {
        std::lock_guard lock(m_mutex);
        m_hashArr.clear();
    }
    m_taskQueue->cancelAllOperations();
}

void HVTask::onError()
{
    std::lock_guard lock(m_mutex);
    if (m_info->taskStat->task_state() != Transferring)
        return;
    m_taskQueue->cancelAllOperations();
    setState(Failed);
    // The failed run's open file goes with it (closed once no block still reads it).
    m_fileHandle.reset();
}

bool HVTask::failedReply(const HttpResponse* reply)
{
    if (reply && !reply->errorInfo)
        return false;
    if (reply)
        onError(*reply);
    else
        onError();
    return true;
}

void HVTask::onError(const HttpResponse& reply)
{
    if (reply.errorInfo)
        onError(reply.errorInfo->code(), reply.errorInfo->message());
    else
        onError(std::string(kSizeErrorCode), std::nullopt);
}

void HVTask::onError(const kit::Text& code, const kit::Text& message)
{
    std::lock_guard lock(m_mutex);
    {
        auto& stats = *m_info->taskStat;
        if (stats.task_state() != Transferring)
            return;
        stats.setServer_error_code(code);
        std::string lower = message.value_or("");
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (!message || lower.find("hash") != std::string::npos || message->find("元服务器") != std::string::npos)
            stats.setMessage(localized("time out!"));
        else
            stats.setMessage(message);
    }
    onError();
}

std::shared_ptr<TaskInfo> HVTask::getTaskInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_info->copy();
}

kit::Text HVTask::getTaskId() const
{
    std::lock_guard lock(m_mutex);
    return m_info->taskStat->task_id();
}

kit::Text HVTask::getSrcPath() const
{
    std::lock_guard lock(m_mutex);
    return m_info->taskStat->src_path();
}

kit::Text HVTask::getDstPath() const
{
    std::lock_guard lock(m_mutex);
    return m_info->taskStat->dst_path();
}

kit::Text HVTask::getTargetPath() const
{
    std::lock_guard lock(m_mutex);
    return m_info->taskParam->dst_path();
}

std::int32_t HVTask::getTaskState() const
{
    std::lock_guard lock(m_mutex);
    return m_info->taskStat->task_state();
}

std::int64_t HVTask::getTotalBlockCount() const
{
    std::lock_guard lock(m_mutex);
    auto block = m_info->taskParam->block_size();
    if (block <= 0)
        return 0;
    return (m_info->taskStat->precalc_total_bytes() + block - 1) / block;
}

std::int64_t HVTask::getBlockSizeByIndex(std::int64_t index) const
{
    std::lock_guard lock(m_mutex);
    auto block = m_info->taskParam->block_size();
    if (block <= 0)
        return 0;
    auto remainder = m_info->taskStat->precalc_total_bytes() % block;
    if (index == getTotalBlockCount() - 1 && remainder != 0)
        return remainder;
    return block;
}

std::int64_t HVTask::getRealTransferredBytes() const
{
    std::lock_guard lock(m_mutex);
    std::int64_t total = 0;
    if (!m_info->fileBits)
        return 0;
    for (std::size_t i = 0; i < m_info->fileBits->count(); ++i) {
        if (kit::boolValue(m_info->fileBits->objectAt(i)))
            total += getBlockSizeByIndex(std::int64_t(i));
    }
    return total;
}

bool HVTask::isCompleted() const
{
    std::lock_guard lock(m_mutex);
    return isCompletedLocked();
}

bool HVTask::isCompletedLocked() const
{
    if (!m_info->fileBits)
        return true;
    for (const auto& flag : m_info->fileBits->array()) {
        if (!kit::boolValue(flag))
            return false;
    }
    return true;
}

bool HVTask::allHashesKnownLocked() const
{
    return std::none_of(m_hashArr.begin(), m_hashArr.end(), [](const std::string& hash) { return hash.empty(); });
}

std::int32_t HVTask::getCurrentProgress() const
{
    std::lock_guard lock(m_mutex);
    auto total = m_info->taskStat->precalc_total_bytes();
    if (total == 0)
        return 0;
    return std::int32_t(double(m_info->taskStat->total_transferred_bytes()) / double(total) * 100.0);
}

std::shared_ptr<HVNewSeverApi> HVTask::getServerApi() const
{
    return HVNewSeverApi::createWithServer(m_networkParam->server(), m_networkParam->fileServer(), m_networkParam->sessionId());
}

std::shared_ptr<HVTask> HVTask::getChildTaskById(const kit::Text& taskId) const
{
    std::lock_guard lock(m_mutex);
    if (!m_children.empty() && m_info->taskStat->task_state() == Waiting)
        return nullptr;
    for (const auto& child : m_children) {
        if (child->getTaskId() == taskId)
            return child;
    }
    return nullptr;
}

std::string HVTask::getChildTaskIdList() const
{
    std::lock_guard lock(m_mutex);
    if (!m_info->taskStat->is_search_finished())
        return std::string();
    std::string list;
    for (const auto& child : m_children)
        list += kit::describe(child->getTaskId()) + ",";
    return list;
}

std::shared_ptr<HVTask> HVTask::getChildTaskByPath(const kit::Text& path) const
{
    std::lock_guard lock(m_mutex);
    for (auto child = m_children.rbegin(); child != m_children.rend(); ++child) {
        if ((*child)->getTaskInfo()->taskParam->src_path() == path)
            return *child;
    }
    return nullptr;
}

std::vector<std::shared_ptr<HVTask>> HVTask::children() const
{
    std::lock_guard lock(m_mutex);
    return m_children;
}

void HVTask::setChildren(std::vector<std::shared_ptr<HVTask>> children)
{
    std::lock_guard lock(m_mutex);
    m_children = std::move(children);
}

void HVTask::resetRegion(const kit::Notification& notification)
{
    if (auto region = hv_model::toText(notification.userInfo.get("region")))
        m_networkParam->setFileServer(region);
}

bool HVTask::isInMemorySource(const kit::Text& srcPath)
{
    return !srcPath || srcPath->find(kCameraMarker) != std::string::npos || srcPath->find(kLibraryMarker) != std::string::npos;
}

bool HVTask::fetchFileSize()
{
    std::shared_ptr<TaskParam> param;
    {
        std::lock_guard lock(m_mutex);
        param = m_info->taskParam;
    }
    if (param->direction() == 1)
        return getRemoteFileSize(param->src_path(), param->src_path_type(), param->src_from(), param->src_prefix_neid());
    if (!isInMemorySource(param->src_path()))
        return getLocalFileSize(param->src_path());
    // A camera picture is a local file named after the marker.
    const auto& source = param->src_path().value_or("");
    auto marker = source.find(kCameraMarker);
    if (marker == std::string::npos) {
        // A photo-library item is read from the library block by block, as stored: its size
        // is its stored content's.
        if (source.find(kLibraryMarker) == std::string::npos)
            return false;
        auto asset = kit::media::PhotoLibrary::lookUpAsset(source);
        if (!asset || !asset.value()) {
            kit::Log::warning("task: the photo-library item to upload cannot be found: "
                + (asset ? std::string("no such item") : asset.error().message));
            return false;
        }
        auto size = asset.value()->defaultRepresentation().size();
        if (size == 0)
            return false; // no longer readable
        std::lock_guard lock(m_mutex);
        m_info->taskStat->setPrecalc_total_bytes(std::int64_t(size));
        return true;
    }
    auto file = kit::FileSystem::current().open(source.substr(marker + std::string_view(kCameraMarker).size()),
        kit::OpenOptions::forReading());
    if (!file)
        return false;
    auto bytes = file.value()->readToEnd();
    if (!bytes)
        return false;
    std::lock_guard lock(m_mutex);
    m_fileData = kit::Data::fromString(bytes.value());
    m_info->taskStat->setPrecalc_total_bytes(std::int64_t(m_fileData->size()));
    return true;
}

void HVTask::transferZeroSizeFile(std::uint64_t run)
{
    std::shared_ptr<TaskParam> param;
    {
        std::lock_guard lock(m_mutex);
        param = m_info->taskParam;
    }
    if (param->direction() == 1) {
        if (!openFile(run)) {
            failLocalFile(run);
            return;
        }
        finishDownload(run);
        return;
    }
    auto result = std::make_shared<std::shared_ptr<EntryResponse>>();
    auto api = getServerApi();
    // The request drops its reply when the session has expired; the wait then ends at once.
    bool answered = callApiOnMainAndWait(api,
        [api, result, param](std::function<void()> done) {
            api->putFileWithFileName(kit::Value(param->dst_path()), requestValue(param->dst_path_type()),
                requestValue(param->dst_from()), requestValue(param->dst_prefix_neid()), kit::Data(),
                kit::Value(param->rev()), [result, done](std::shared_ptr<EntryResponse> reply) {
                    *result = std::move(reply);
                    done();
                });
        },
        kLookupTimeLimit);
    auto reply = *result;
    std::lock_guard lock(m_mutex);
    if (!isCurrentRunLocked(run))
        return; // paused or removed while the reply was awaited
    if (!answered || !reply || reply->errorInfo) {
        if (reply)
            onError(*reply);
        else if (answered) // dropped: the server refused the session
            onError(std::string(HVNewSeverApi::kInvalidSession), std::string(HVNewSeverApi::kInvalidSession));
        else
            onError(std::string(kSizeErrorCode), localized("time out!"));
        return;
    }
    setState(Finished);
    postStatsLocked("task_finish");
}
