#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/models/base_model.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/value.h"

class Entry;
class HVFileListModel;

// The list of child records: shared by reference, so a copy of a record and its source see the
// same children.
#define HV_MODEL_TYPE_RecordList std::shared_ptr<kit::MutableArray>
#define HV_MODEL_INIT_RecordList { kit::MutableArray::create() }
#define HV_MODEL_FROM_RecordList(v) ::HVFileListModel::recordListFromValue(v)
#define HV_MODEL_GETTER_RecordList(name)                                                                               \
    std::shared_ptr<kit::MutableArray> name() const { return m_##name; }

// Kind of row a record is.
enum HVFileState : std::int32_t {
    HVFileStateNormal = 0,
    HVFileStateOffline = 5,
    HVFileStateDownload = 6,
    HVFileStateUpload = 7,
};

// State of a transfer row.
enum HVTransmissionState : std::int32_t {
    HVTransmissionStateWaiting = 0,
    HVTransmissionStateTransferring = 1,
    HVTransmissionStatePaused = 2,
    HVTransmissionStateFailed = 3,
    HVTransmissionStateFinished = 4,
    HVTransmissionStateNetworkLost = 5,
};

// Every property, in declaration order (the copy assigns them in this order).
#define HV_FILE_LIST_MODEL_PROPERTIES(X)                                                                               \
    X(Text, filehash, setFilehash)                                                                                     \
    X(Text, access_mode, setAccess_mode)                                                                               \
    X(Text, localPath, setLocalPath)                                                                                   \
    X(Text, fileId, setFileId)                                                                                         \
    X(ComputedText, fileType, setFileType)                                                                             \
    X(Text, fileName, setFileName)                                                                                     \
    X(Text, pathType, setPathType)                                                                                     \
    X(ComputedText, from, setFrom)                                                                                     \
    X(Text, prefix_neid, setPrefix_neid)                                                                               \
    X(Text, neid, setNeid)                                                                                             \
    X(ComputedText, lock_uid, setLock_uid)                                                                             \
    X(Text, createTime, setCreateTime)                                                                                 \
    X(Text, filePath, setFilePath)                                                                                     \
    X(Bool, isDir, setIsDir)                                                                                           \
    X(Value, dir_type, setDir_type)                                                                                    \
    X(Bool, isCloudEdit, setIsCloudEdit)                                                                               \
    X(Bool, isDeleted, setIsDeleted)                                                                                   \
    X(Bool, is_Shared, setIs_Shared)                                                                                   \
    X(Bool, inComplete, setInComplete)                                                                                 \
    X(Text, team_id, setTeam_id)                                                                                       \
    X(Text, delivery_code, setDelivery_code)                                                                           \
    X(Int, folderType, setFolderType)                                                                                  \
    X(Int, fileState, setFileState)                                                                                    \
    X(Text, parentId, setParentId)                                                                                     \
    X(ComputedText, userId, setUserId)                                                                                 \
    X(Bool, isFileList, setIsFileList)                                                                                 \
    X(Bool, isSelected, setIsSelected)                                                                                 \
    X(ComputedText, fileIcon, setFileIcon)                                                                             \
    X(Bool, isEditing, setIsEditing)                                                                                   \
    X(Text, previewDateTime, setPreviewDateTime)                                                                       \
    X(Text, fileTaskId, setFileTaskId)                                                                                 \
    X(Text, fileVersion, setFileVersion)                                                                               \
    X(Int, rev_index, setRev_index)                                                                                    \
    X(Bool, isShowNewVersion, setIsShowNewVersion)                                                                     \
    X(ComputedText, fileSize, setFileSize)                                                                             \
    X(Text, transFileSize, setTransFileSize)                                                                           \
    X(Text, file_bytes, setFile_bytes)                                                                                 \
    X(Text, finishSize, setFinishSize)                                                                                 \
    X(Int, transmissionState, setTransmissionState)                                                                    \
    X(Text, finishTime, setFinishTime)                                                                                 \
    X(Value, fileThumImage, setFileThumImage)                                                                          \
    X(Integer, total_transferred_bytes, setTotal_transferred_bytes)                                                    \
    X(Integer, precalc_total_bytes, setPrecalc_total_bytes)                                                            \
    X(Bool, isPreage, setIsPreage)                                                                                     \
    X(RecordList, filesArray, setFilesArray)                                                                           \
    X(Text, colloctTime, setColloctTime)                                                                               \
    X(Text, bookmarkId, setBookmarkId)                                                                                 \
    X(Text, is_bookmark, setIs_bookmark)                                                                               \
    X(Value, originalImageNum, setOriginalImageNum)                                                                    \
    X(Bool, isOriginalImage, setIsOriginalImage)                                                                       \
    X(Text, version, setVersion)                                                                                       \
    X(Text, user, setUser)                                                                                             \
    X(Text, op, setOp)                                                                                                 \
    X(Bool, isCurrentVersion, setIsCurrentVersion)

// The one record of a file or folder: a listing row, a search hit, a favourite, a recently
// seen or offline file, a transfer row, a version row, a picker page and a transfer request.
// Records are shared by reference; whoever holds one may change it.
//
// A few getters compute their answer on every read: fileType, fileIcon, userId (always the
// signed-in user's name), lock_uid (unset for a lock id of 0), fileSize (formatted) and from
// ("" when unset). Assigning those stores a value the getter may not read back.
class HVFileListModel : public BaseModel {
public:
    HV_MODEL_PROPERTIES(HVFileListModel, BaseModel, HV_FILE_LIST_MODEL_PROPERTIES)

    // An empty record: everything unset, NO or 0, filesArray an empty list.
    static std::shared_ptr<HVFileListModel> create() { return std::make_shared<HVFileListModel>(); }

    std::string className() const override { return "HVFileListModel"; }
    std::optional<kit::Dict> attributeMapDictionary() const override;

    // A new record holding every getter's value, so the derived values come along as stored
    // values. The children, images, number objects and colloctTime are shared with the source:
    // a child appended through either record is seen by both.
    std::shared_ptr<HVFileListModel> copy() const;

    // A new UUID, 36 characters.
    std::string getGuid() const;

    // One record from an entry, without children. Flags take the truth value of the entry's
    // text ("true", "Yes", "1" and non-zero numbers are YES).
    static std::shared_ptr<HVFileListModel> convertFileListModelByEntry(const std::shared_ptr<Entry>& entry);
    // One record with the entry's children one level deep. Flags are YES only when their text
    // form is exactly "1", so "true" gives NO.
    static std::shared_ptr<HVFileListModel> convertEntryToFileListModel(const std::shared_ptr<Entry>& entry);
    // The virtual root of the four spaces: children "ent", "self", "share_out" and "share_in",
    // each with the name "/" and nothing else set. The flag has no effect.
    static std::shared_ptr<HVFileListModel> homePageModel(bool flag);
    // A record from a plain dictionary (keys "path", "isDir", "accessMode" ...), flags by the
    // truth value of their text.
    static std::shared_ptr<HVFileListModel> fileListModelWithDictionary(const kit::Value& dictionary);

    // The children that are records, in order.
    std::vector<std::shared_ptr<HVFileListModel>> childRecords() const;

    // What a value assigned to filesArray becomes: a shared list is taken as it is, an array
    // becomes a new list, anything else no list.
    static std::shared_ptr<kit::MutableArray> recordListFromValue(const kit::Value& value);
};

using HVFileListModels = std::vector<std::shared_ptr<HVFileListModel>>;
