#pragma once

#include <memory>
#include <string>

#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/object.h"
#include "tasks/task_param.h"
#include "tasks/task_stats.h"

class HVTaskInfo;

// One task of the second engine: what it moves, how far it came, and its block map (one flag
// per block in block order, YES once the block has been moved; none until the task first
// sizes its file).
class TaskInfo final : public kit::Object {
public:
    // An empty TaskParam and TaskStats, and no block map.
    static std::shared_ptr<TaskInfo> create();

    std::string className() const override { return "TaskInfo"; }

    // The parameters copied as TaskParam copies them, the statistics and the block map
    // duplicated.
    std::shared_ptr<TaskInfo> copy() const;

    std::shared_ptr<TaskParam> taskParam;
    std::shared_ptr<TaskStats> taskStat;
    std::shared_ptr<kit::MutableArray> fileBits;
};

namespace TaskHelper {

// A new block map for the file of the transfer record, every block NO: one flag per whole
// block and one more for a remainder; an empty map for an empty file. A record without a
// positive block size gets no map at all (nullptr): its blocks cannot be counted.
std::shared_ptr<kit::MutableArray> splitFileBits(const HVTaskInfo& info);

}
