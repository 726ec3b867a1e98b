#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/records/server_records.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "tasks/hv_task.h"
#include "tasks/hv_task_manager_interface.h"
#include "tasks/task_operation_queue.h"

// The tasks of the second engine for one signed-in user: makes them from transfer parameters,
// restores them from the task store, starts at most the configuration's fileCount at once
// (the next waiting one whenever one stops), pauses and removes them, and passes upload-region
// changes on to the network parameters all its tasks share. Main thread only.
class HVTaskManager final : public kit::Object, public HVTaskManagerInterface {
    struct Passkey {};

public:
    static std::shared_ptr<HVTaskManager> createWithNetworkParam(std::shared_ptr<NetworkParam> networkParam);
    explicit HVTaskManager(Passkey) { }
    std::string className() const override { return "HVTaskManager"; }

    // The new task's id; nil when its row cannot be written, so that no task is accepted
    // that the next start would not know.
    kit::Text newTask(const std::shared_ptr<TaskParam>& param) override;
    // Restores the user's stored tasks; a task already held is not restored twice.
    bool loadTask(const kit::Text& userId);
    // YES also for an id the manager does not hold (nothing happens); NO for a finished task.
    bool startTask(const kit::Text& taskId) override;
    bool pauseTask(const kit::Text& taskId);
    // NO when the id is unknown, or when the task's rows could not be deleted (it is removed
    // from the manager all the same, and the failure is logged).
    bool removeTask(const kit::Text& taskId, bool isDeleteFile) override;
    void stopAllTasks() override;
    bool hasThisTask(const std::shared_ptr<TaskParam>& param) override;
    // The tasks moving the same source to the same destination, also in its partial forms.
    std::vector<std::shared_ptr<HVTask>> getTasks(const std::shared_ptr<TaskParam>& param) const;
    std::vector<kit::Text> taskIds() const override;

    std::shared_ptr<HVTask> getTaskById(const kit::Text& taskId, bool isIncludeChild) const;
    std::int64_t getTaskIndexById(const kit::Text& taskId) const;
    std::shared_ptr<TaskInfo> getTaskInfo(const kit::Text& taskId) const;
    std::string getTaskIdList() const;
    std::string getChildTaskIdList(const kit::Text& taskId) const { return std::string(); }
    // The first task with both paths; "" when none.
    std::string findTaskByPath(const kit::Text& srcPath, const kit::Text& dstPath) const;
    void getTaskInfoByRemoteParentPath(const kit::Text& path, std::vector<std::shared_ptr<TaskInfo>>& taskInfoArr) const;
    const std::vector<std::shared_ptr<HVTask>>& getTaskArray() const { return m_taskArray; }
    std::int64_t getRunningTaskCount() const;
    kit::Dict getTaskStatistics() const;
    static bool isCompleted(std::int32_t state) { return state == HVTask::Failed || state == HVTask::Finished; }
    static bool isStopped(std::int32_t state) { return state == HVTask::Paused || isCompleted(state); }
    static bool needRetryTask(const TaskStats& stats);
    static kit::Text removeBacksplash(const kit::Text& path);
    void resetRegion(const kit::Notification& notification);
    void onTaskChanged(const kit::Notification& notification);

private:
    void queueStart(const std::shared_ptr<HVTask>& task);
    // Recounts the running tasks and starts the first waiting one when the limit allows.
    void startNextWaiting();

    std::shared_ptr<NetworkParam> m_networkParam;
    std::vector<std::shared_ptr<HVTask>> m_taskArray;
    std::shared_ptr<TaskOperationQueue> m_taskQueue;
    std::int64_t m_runningTaskCount { 0 };
    std::int64_t m_maxTaskCount { 0 };
    // Starts queued whose operation has not run yet: they count as running, or a burst of
    // stops could start more than the limit.
    struct QueuedStarts {
        std::mutex mutex; // guards ids
        std::set<std::string> ids;
    };
    std::shared_ptr<QueuedStarts> m_queuedStarts { std::make_shared<QueuedStarts>() };
    kit::NotificationToken m_taskChanged;
    kit::NotificationToken m_regionChanged;
};
