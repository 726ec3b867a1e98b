/*
 * Creates and duplicates TaskInfo records and builds a block map sized from a transfer record.
 */
#include "tasks/task_info.h"

#include "store/hv_task_info.h"

std::shared_ptr<TaskInfo> TaskInfo::create()
{
    auto info = std::make_shared<TaskInfo>();
    info->taskParam = TaskParam::create();
    info->taskStat = TaskStats::create();
    return info;
}

std::shared_ptr<TaskInfo> TaskInfo::copy() const
{
    auto other = std::make_shared<TaskInfo>();
    // A missing part stays missing in the copy, unlike create(), which would make it empty.
    other->taskParam = taskParam ? taskParam->copy() : nullptr;
    other->taskStat = taskStat ? taskStat->copy() : nullptr;
    other->fileBits = fileBits ? fileBits->copy() : nullptr;
    return other;
}

std::shared_ptr<kit::MutableArray> TaskHelper::splitFileBits(const HVTaskInfo& info)
{
    if (info.block_size <= 0 || info.fileSize < 0)
        return nullptr;
    // Ceiling division: 10 bytes in blocks of 4 gives 2 plus 1 for the remainder, so 3 flags; 8
    // bytes gives exactly 2.
    auto count = info.fileSize / info.block_size + (info.fileSize % info.block_size > 0 ? 1 : 0);
    auto bits = kit::MutableArray::create();
    for (std::int64_t i = 0; i < count; ++i)
        bits->append(false);
    return bits;
}
