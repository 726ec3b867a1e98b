#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/hv_base_model_object.h"
#include "kit/foundation/value.h"

// How far one transfer of the second task engine has come and how it ended. task_state holds
// the HVTaskState numbers. err_code is an unsigned number kept in 64 bits: it is written as
// unsigned decimal text and read back with the same bits.
#define TASK_STATS_PROPERTIES(X)                                                                                       \
    X(Text, task_id, setTask_id)                                                                                       \
    X(Text, parent_task_id, setParent_task_id)                                                                         \
    X(Text, sync_id, setSync_id)                                                                                       \
    X(Text, serverPath, setServerPath)                                                                                 \
    X(Int, direction, setDirection)                                                                                    \
    X(Bool, is_dir, setIs_dir)                                                                                         \
    X(Bool, is_search_finished, setIs_search_finished)                                                                 \
    X(Text, src_path, setSrc_path)                                                                                     \
    X(Text, src_path_type, setSrc_path_type)                                                                           \
    X(Text, src_from, setSrc_from)                                                                                     \
    X(Text, src_prefix_neid, setSrc_prefix_neid)                                                                       \
    X(Text, dst_path, setDst_path)                                                                                     \
    X(Text, dst_path_type, setDst_path_type)                                                                           \
    X(Text, dst_from, setDst_from)                                                                                     \
    X(Text, dst_prefix_neid, setDst_prefix_neid)                                                                       \
    X(Text, rev, setRev)                                                                                               \
    X(Text, fileHash, setFileHash)                                                                                     \
    X(Int, task_state, setTask_state)                                                                                  \
    X(Integer, start_time_ms, setStart_time_ms)                                                                        \
    X(Integer, total_elapsed_ms, setTotal_elapsed_ms)                                                                  \
    X(Integer, total_delayed_ms, setTotal_delayed_ms)                                                                  \
    X(Integer, files_complete, setFiles_complete)                                                                      \
    X(Integer, files_failed, setFiles_failed)                                                                          \
    X(Integer, precalc_total_bytes, setPrecalc_total_bytes)                                                            \
    X(Integer, precalc_total_files, setPrecalc_total_files)                                                            \
    X(Integer, total_lost_bytes, setTotal_lost_bytes)                                                                  \
    X(Integer, total_transferred_bytes, setTotal_transferred_bytes)                                                    \
    X(Integer, start_transferred_bytes, setStart_transferred_bytes)                                                    \
    X(Int, pause_reason, setPause_reason)                                                                              \
    X(Integer, err_code, setErr_code)                                                                                  \
    X(Text, server_status_code, setServer_status_code)                                                                 \
    X(Text, server_error_code, setServer_error_code)                                                                   \
    X(Text, message, setMessage)                                                                                       \
    X(Int, userOperType, setUserOperType)

class TaskStats : public HVBaseModelObject {
public:
    // Every field nil or 0.
    static std::shared_ptr<TaskStats> create() { return std::make_shared<TaskStats>(); }
    // Read from the stored dictionary form; anything but a dictionary gives an empty record.
    static std::shared_ptr<TaskStats> createWithAttributes(const kit::Value& attributes);

    std::string className() const override { return "TaskStats"; }
    std::optional<kit::Dict> attributeMapDictionary() const override;

    HV_MODEL_PROPERTIES(TaskStats, HVBaseModelObject, TASK_STATS_PROPERTIES)

    // Reads every key objectToDictionary writes except "start_transferred_bytes" and
    // "userOperType"; "hash" fills fileHash.
    void initWithAttributes(const kit::Value& attributes);
    // A copy of every field.
    std::shared_ptr<TaskStats> copy() const { return std::make_shared<TaskStats>(*this); }
    // The stored form: texts only when set; direction and userOperType as JSON numbers, the
    // two flags as JSON booleans, the other numbers as decimal text.
    kit::Dict objectToDictionary() const;
};
