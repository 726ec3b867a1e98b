/*
 * Keeps the signed-in user's tasks in one list, in the order they were added, and decides which of
 * them may move. A start prepares its task and, while the running count is under the configured
 * limit, puts an action operation on a queue of one; the ids of starts queued but not yet run sit
 * in a shared, locked set so that they count as running. Each stop reported through
 * "task_changed", each removal and each queued start, once its operation has run, recounts and
 * hands the free turn to the first waiting task. Region changes reach the network parameters that
 * every task is given.
 */
#include "tasks/hv_task_manager.h"

#include <utility>

#include "core/models/hv_config_info_model.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "tasks/hv_task_operations.h"
#include "tasks/hv_task_store.h"

std::shared_ptr<HVTaskManager> HVTaskManager::createWithNetworkParam(std::shared_ptr<NetworkParam> networkParam)
{
    auto manager = std::make_shared<HVTaskManager>(Passkey {});
    // Without given network parameters, ones with no server are made. Without a configuration the
    // limit stays 0, and no start is ever queued.
    manager->m_networkParam = networkParam ? std::move(networkParam)
                                           : NetworkParam::createWithServer(std::nullopt, std::nullopt, std::nullopt);
    manager->m_taskQueue = TaskOperationQueue::create(1);
    if (auto config = HVConfig::getInfoFromXMLConfig())
        manager->m_maxTaskCount = config->fileCount();
    // The observers hold only a weak pointer, so the notification center does not keep the manager
    // alive, and a notification after its end does nothing.
    std::weak_ptr<HVTaskManager> weak = manager;
    auto& center = kit::NotificationCenter::defaultCenter();
    manager->m_taskChanged = center.addObserver("task_changed", [weak](const kit::Notification& notification) {
        if (auto self = weak.lock())
            self->onTaskChanged(notification);
    });
    manager->m_regionChanged = center.addObserver("KRegionAddressChanged", [weak](const kit::Notification& notification) {
        if (auto self = weak.lock())
            self->resetRegion(notification);
    });
    return manager;
}

kit::Text HVTaskManager::newTask(const std::shared_ptr<TaskParam>& param)
{
    if (!param)
        return std::nullopt;
    auto task = HVTask::createWithTaskParam(param, 0, m_networkParam, nullptr);
    if (!task)
        return std::nullopt; // its row could not be written (logged): no task, no id
    m_taskArray.push_back(task);
    kit::NotificationCenter::defaultCenter().post("task_refresh");
    return task->getTaskId();
}

bool HVTaskManager::loadTask(const kit::Text& userId)
{
    // Interrupted tasks come back paused. With auto-start, startTask prepares each unfinished
    // task, but only those under the limit are queued at once.
    auto infos = HVTaskStore::create()->loadAllTaskByUserId(userId);
    auto config = HVConfig::getInfoFromXMLConfig();
    bool autoStart = config && config->autoStartTask();
    for (std::size_t i = 0; infos && i < infos->count(); ++i) {
        auto info = infos->objectAt(i).objectAs<TaskInfo>();
        if (!info || !info->taskStat->task_id())
            continue;
        // Loading again must not make a second task writing the same file.
        if (getTaskIndexById(info->taskStat->task_id()) >= 0)
            continue;
        auto state = info->taskStat->task_state();
        // A Waiting or Transferring state saved by a process that ended has no transfer behind it
        // any more, so it is set to Paused before the task is made.
        bool interrupted = state == HVTask::Waiting || state == HVTask::Transferring;
        if (interrupted)
            info->taskStat->setTask_state(HVTask::Paused);
        auto task = HVTask::createWithTaskParam(info->taskParam, info->fileBits, info->taskStat, m_networkParam, nullptr);
        m_taskArray.push_back(task);
        // The lists may still show the state of the process that ended: the change is
        // reported, once, before any start.
        if (interrupted)
            task->reportState();
        if (task->getTaskState() != HVTask::Finished && autoStart)
            startTask(task->getTaskId());
    }
    kit::NotificationCenter::defaultCenter().post("task_refresh");
    // True even when the store returns no tasks.
    return true;
}

bool HVTaskManager::startTask(const kit::Text& taskId)
{
    auto task = getTaskById(taskId, false);
    if (!task) {
        kit::Log::info("task manager: no task to start with the id " + kit::describe(taskId));
        return true;
    }
    auto state = task->getTaskState();
    if (state == HVTask::Finished)
        return false;
    // Already moving, or its start already queued: starting it again would restart a
    // transfer under way.
    bool queued = false;
    {
        std::lock_guard lock(m_queuedStarts->mutex);
        // A task without an id is looked up as "".
        queued = m_queuedStarts->ids.count(task->getTaskId().value_or("")) > 0;
    }
    // A waiting task that is not queued falls through: it is prepared again and queued when the
    // limit has room.
    if (state == HVTask::Transferring || (state == HVTask::Waiting && queued))
        return true;
    task->prepareTask();
    // The count is only raised here; startNextWaiting sets it anew from the states and the queued
    // set. Example: with a limit of 2, one task transferring and one start queued, the count is 2,
    // so a third start is only prepared.
    if (m_runningTaskCount < m_maxTaskCount) {
        queueStart(task);
        ++m_runningTaskCount;
    }
    return true;
}

void HVTaskManager::queueStart(const std::shared_ptr<HVTask>& task)
{
    // Action 0 makes the operation run the task.
    auto operation = HVTaskActionOperation::create(task, 0);
    auto queued = m_queuedStarts;
    auto id = task->getTaskId().value_or("");
    {
        std::lock_guard lock(queued->mutex);
        queued->ids.insert(id);
    }
    std::weak_ptr<HVTaskManager> weak = sharedAs<HVTaskManager>();
    // afterMain runs on the queue's thread after the operation's main. The id leaves the set
    // first, so the recount on the main thread no longer counts that start.
    operation->afterMain = [queued, id, weak] {
        {
            std::lock_guard lock(queued->mutex);
            queued->ids.erase(id);
        }
        // A start that found its task paused meanwhile started nothing and reports nothing:
        // its turn goes to the next waiting task.
        kit::dispatch::main().async([weak] {
            if (auto self = weak.lock())
                self->startNextWaiting();
        });
    };
    m_taskQueue->addOperation(operation);
}

bool HVTaskManager::pauseTask(const kit::Text& taskId)
{
    if (auto task = getTaskById(taskId, false))
        task->pause(HVTask::kPauseByUser);
    else
        kit::Log::info("task manager: no task to pause with the id " + kit::describe(taskId));
    return true;
}

bool HVTaskManager::removeTask(const kit::Text& taskId, bool isDeleteFile)
{
    auto index = getTaskIndexById(taskId);
    if (index < 0)
        return false;
    auto task = m_taskArray[std::size_t(index)];
    // The task leaves the list before it is removed, so it is never picked as the next waiting
    // one.
    m_taskArray.erase(m_taskArray.begin() + index);
    task->markDeleted();
    task->remove(isDeleteFile);
    // A removed task reports nothing, its stop included: its turn is handed on here.
    startNextWaiting();
    // The row is deleted last: on false, the task is already gone from the manager.
    if (!HVTaskStore::create()->deleteTask(task->getTaskId())) {
        kit::Log::warning("task manager: the task " + kit::describe(taskId) + " was removed but its row could not be deleted");
        return false;
    }
    return true;
}

void HVTaskManager::stopAllTasks()
{
    // Only the queued starts are cancelled. The tasks stay in the list, each removed with its file
    // kept.
    m_taskQueue->cancelAllOperations();
    {
        // Cancelled starts never run: they no longer count.
        std::lock_guard lock(m_queuedStarts->mutex);
        m_queuedStarts->ids.clear();
    }
    for (const auto& task : m_taskArray)
        task->remove(false);
}

bool HVTaskManager::hasThisTask(const std::shared_ptr<TaskParam>& param)
{
    // Finished tasks with the same paths do not count.
    for (const auto& task : getTasks(param)) {
        if (task->getTaskState() != HVTask::Finished)
            return true;
    }
    return false;
}

std::vector<std::shared_ptr<HVTask>> HVTaskManager::getTasks(const std::shared_ptr<TaskParam>& param) const
{
    std::vector<std::shared_ptr<HVTask>> found;
    if (!param)
        return found;
    // A missing destination is compared as "", and a task without a target path never matches.
    auto dst = param->dst_path().value_or("");
    for (const auto& task : m_taskArray) {
        auto taskDst = task->getTargetPath();
        if (task->getSrcPath() == param->src_path() && taskDst && *taskDst == dst)
            found.push_back(task);
    }
    return found;
}

std::vector<kit::Text> HVTaskManager::taskIds() const
{
    std::vector<kit::Text> ids;
    for (const auto& task : m_taskArray)
        ids.push_back(task->getTaskId());
    return ids;
}

// Top-level tasks are searched first, children only when asked for.
std::shared_ptr<HVTask> HVTaskManager::getTaskById(const kit::Text& taskId, bool isIncludeChild) const
{
    for (const auto& task : m_taskArray) {
        if (task->getTaskId() == taskId)
            return task;
    }
    if (!isIncludeChild)
        return nullptr;
    for (const auto& task : m_taskArray) {
        if (auto child = task->getChildTaskById(taskId))
            return child;
    }
    return nullptr;
}

std::int64_t HVTaskManager::getTaskIndexById(const kit::Text& taskId) const
{
    for (std::size_t i = 0; i < m_taskArray.size(); ++i) {
        if (m_taskArray[i]->getTaskId() == taskId)
            return std::int64_t(i);
    }
    return -1;
}

std::shared_ptr<TaskInfo> HVTaskManager::getTaskInfo(const kit::Text& taskId) const
{
    auto task = getTaskById(taskId, true);
    return task ? task->getTaskInfo() : nullptr;
}

std::string HVTaskManager::getTaskIdList() const
{
    std::string list;
    // The ids are joined without a separator.
    for (const auto& task : m_taskArray)
        list += kit::describe(task->getTaskId());
    return list;
}

std::string HVTaskManager::findTaskByPath(const kit::Text& srcPath, const kit::Text& dstPath) const
{
    auto param = TaskParam::create();
    param->setSrc_path(srcPath);
    param->setDst_path(dstPath);
    auto tasks = getTasks(param);
    return tasks.empty() ? std::string() : tasks.front()->getTaskId().value_or("");
}

void HVTaskManager::getTaskInfoByRemoteParentPath(const kit::Text& path, std::vector<std::shared_ptr<TaskInfo>>& taskInfoArr) const
{
    if (!path)
        return;
    auto wanted = removeBacksplash(path);
    for (const auto& task : m_taskArray) {
        // Failed tasks are left out. A direction other than 0 makes the source path the remote
        // one; otherwise it is the destination.
        if (task->getTaskState() == HVTask::Failed)
            continue;
        auto info = task->getTaskInfo();
        auto remote = info->taskParam->direction() != 0 ? info->taskStat->src_path() : info->taskStat->dst_path();
        // Both sides lose one trailing separator, so "a/b/" matches "a/b".
        if (removeBacksplash(remote) == wanted)
            taskInfoArr.push_back(info);
    }
}

std::int64_t HVTaskManager::getRunningTaskCount() const
{
    std::int64_t running = 0;
    for (const auto& task : m_taskArray)
        running += task->isTransferring() ? 1 : 0;
    return running;
}

kit::Dict HVTaskManager::getTaskStatistics() const
{
    std::int64_t failed = 0;
    for (const auto& task : m_taskArray)
        failed += task->getTaskState() == HVTask::Failed ? 1 : 0;
    return kit::Dict { { "total", std::int64_t(m_taskArray.size()) }, { "running", getRunningTaskCount() }, { "failed", failed } };
}

bool HVTaskManager::needRetryTask(const TaskStats& stats)
{
    auto code = stats.server_error_code();
    // No retry for error code 1 or for a server code naming a missing source or file.
    return !(stats.err_code() == 1 || code == kit::Text("source not found") || code == kit::Text("file/folder not found"));
}

kit::Text HVTaskManager::removeBacksplash(const kit::Text& path)
{
    // An empty path is returned unchanged. Only one separator is cut, so "a//" becomes "a/".
    if (HVUtil::IsEmpty(kit::Value(path)))
        return path;
    if (path->back() == '\\' || path->back() == '/')
        return path->substr(0, path->size() - 1);
    return path;
}

void HVTaskManager::resetRegion(const kit::Notification& notification)
{
    // The server changes only when the notification carries a "region" text.
    if (auto region = hv_model::toText(notification.userInfo.get("region")))
        m_networkParam->setFileServer(region);
}

void HVTaskManager::onTaskChanged(const kit::Notification& notification)
{
    auto stats = notification.object.objectAs<TaskStats>();
    // Only a paused, failed or finished task frees a turn.
    if (!stats || !isStopped(stats->task_state()))
        return;
    startNextWaiting();
}

void HVTaskManager::startNextWaiting()
{
    std::set<std::string> queued;
    {
        std::lock_guard lock(m_queuedStarts->mutex);
        // The set is copied under the lock, so the loop below reads it without holding the lock.
        queued = m_queuedStarts->ids;
    }
    // Running means transferring now or queued to start.
    m_runningTaskCount = getRunningTaskCount() + std::int64_t(queued.size());
    for (const auto& task : m_taskArray) {
        if (task->getTaskState() != HVTask::Waiting || queued.count(task->getTaskId().value_or("")))
            continue;
        if (m_runningTaskCount < m_maxTaskCount) {
            queueStart(task);
            ++m_runningTaskCount;
        }
        // At most one start per call, even when the limit has room for more. Example: with a limit
        // of 3, one task transferring and two waiting, only the first waiting task is queued, and
        // the count becomes 2.
        break;
    }
}
