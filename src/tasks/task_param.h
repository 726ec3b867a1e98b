#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/models/hv_base_model_object.h"
#include "kit/foundation/value.h"

// What one transfer of the second task engine moves and how. "Remote" is the server side:
// the destination of an upload, the source of a download.
#define TASK_PARAM_PROPERTIES(X)                                                                                       \
    X(Int, user_oper_type, setUser_oper_type)                                                                          \
    X(Int, direction, setDirection)                                                                                    \
    X(Bool, is_dir, setIs_dir)                                                                                         \
    X(Text, sync_id, setSync_id)                                                                                       \
    X(Text, src_path, setSrc_path)                                                                                     \
    X(Text, src_path_type, setSrc_path_type)                                                                           \
    X(Text, src_from, setSrc_from)                                                                                     \
    X(Text, src_prefix_neid, setSrc_prefix_neid)                                                                       \
    X(Text, dst_path, setDst_path)                                                                                     \
    X(Text, dst_path_type, setDst_path_type)                                                                           \
    X(Text, dst_from, setDst_from)                                                                                     \
    X(Text, dst_prefix_neid, setDst_prefix_neid)                                                                       \
    X(Text, rev, setRev)                                                                                               \
    X(Text, base_path, setBase_path)                                                                                   \
    X(Int, priority_level, setPriority_level)                                                                          \
    X(Int, overwrite, setOverwrite)                                                                                    \
    X(Int, encryption, setEncryption)                                                                                  \
    X(Text, password, setPassword)                                                                                     \
    X(Integer, max_thread_size, setMax_thread_size)                                                                    \
    X(Integer, block_size, setBlock_size)

class TaskParam : public HVBaseModelObject {
public:
    static constexpr std::int64_t kUploadBlockSize = 4 * 1024 * 1024;
    static constexpr std::int64_t kDownloadBlockSize = 128 * 1024;

    // Every field nil or 0.
    static std::shared_ptr<TaskParam> create() { return std::make_shared<TaskParam>(); }
    // Read from the stored dictionary form; anything but a dictionary gives an empty record.
    static std::shared_ptr<TaskParam> createWithAttributes(const kit::Value& attributes);
    static std::shared_ptr<TaskParam> createUploadTaskParam(bool isDir, const kit::Text& srcPath, const kit::Text& dstPath);
    static std::shared_ptr<TaskParam> createDownloadTaskParam(bool isDir, const kit::Text& srcPath, const kit::Text& dstPath);

    std::string className() const override { return "TaskParam"; }
    std::optional<kit::Dict> attributeMapDictionary() const override;

    HV_MODEL_PROPERTIES(TaskParam, HVBaseModelObject, TASK_PARAM_PROPERTIES)

    void initWithAttributes(const kit::Value& attributes);
    void initWithUploadTaskParam(bool isDir, const kit::Text& srcPath, const kit::Text& dstPath);
    void initWithDownloadTaskParam(bool isDir, const kit::Text& srcPath, const kit::Text& dstPath);

    // The transfer without its sync id, revision, base path and password.
    std::shared_ptr<TaskParam> copy() const;

    // The stored form: texts only when set, numbers as decimal text. The revision is kept
    // too, so that a restored download still fetches the version it was made for; the base
    // path, priority and password are never written.
    kit::Dict objectToDictionary() const;
};
