#pragma once

#include <memory>
#include <vector>

#include "kit/foundation/value.h"
#include "tasks/task_param.h"

// What the browse session asks of the task manager that holds the second engine's tasks. The
// manager implements it; while the session holds none, its task operations answer their
// failure values (no task id, nothing started).
class HVTaskManagerInterface {
public:
    virtual ~HVTaskManagerInterface() = default;

    // Makes a task of the parameters; its id, or nil when none could be made.
    virtual kit::Text newTask(const std::shared_ptr<TaskParam>& param) = 0;
    virtual bool startTask(const kit::Text& taskId) = 0;
    virtual bool removeTask(const kit::Text& taskId, bool isDeleteFile) = 0;
    virtual void stopAllTasks() = 0;
    // Whether an unfinished task already moves the same source to the same destination.
    virtual bool hasThisTask(const std::shared_ptr<TaskParam>& param) = 0;
    // The ids of the top-level tasks, in the order they were added.
    virtual std::vector<kit::Text> taskIds() const = 0;
};
