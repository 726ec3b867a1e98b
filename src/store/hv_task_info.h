#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "store/hv_transfer_info.h"

// The engine's record of one file or folder transfer. It is stored as a row of the
// transfer-task table (its dictionary form as JSON text), sent with every progress report,
// and rebuilt from the table after each sign-in. Records written now must stay readable by
// later versions, so the dictionary form is fixed: see objectToDictionary().
class HVTaskInfo final : public kit::Object {
    struct Passkey { };

public:
    static std::shared_ptr<HVTaskInfo> create() { return std::make_shared<HVTaskInfo>(Passkey {}); }
    // A record filled from the dictionary form; anything but a dictionary leaves every default.
    static std::shared_ptr<HVTaskInfo> createWithAttributes(const kit::Value& attributes);
    explicit HVTaskInfo(Passkey) { }

    std::string className() const override { return "HVTaskInfo"; }

    void initWithAttributes(const kit::Value& attributes);
    // The value under the key; absent when the key is missing or holds null.
    static kit::Value objectOrNilForKey(std::string_view key, const kit::Dict& dictionary);

    // The dictionary form, keys in this order: "direction", "fileSize",
    // "total_transferred_bytes", "path", "downloadPath", "localPath", "path_type", "from",
    // "prefix_neid", "neid", "rev", "overwrite", "block_size", "task_state" (numbers as decimal
    // text), "isDir" (bool), "fileHash", "parentTaskId" (texts, "" for nil),
    // "subFileHashArray" (list of texts, "" when there is none) and "fileBits" (list of bools,
    // left out when there is no block map). taskId, isOriginalImage, originalImageNum,
    // currentTransferbytes and inComplete are not part of it.
    kit::Dict objectToDictionary() const;
    // The dictionary form as pretty-printed JSON text, and back: text that does not parse to a
    // dictionary gives a record with every default.
    std::string jsonText() const;
    static std::shared_ptr<HVTaskInfo> createWithJsonText(const kit::Text& text);

    // Both copy every field but isOriginalImage, originalImageNum and inComplete. The block map
    // and the hash list are shared, not duplicated: a block marked done through the copy shows
    // in the source record too, which the transfer operation relies on.
    std::shared_ptr<HVTaskInfo> mutableCopy() const;
    std::shared_ptr<HVTaskInfo> copy() const { return mutableCopy(); }

    // Adds a non-empty text once (anything else is ignored), making the list when needed.
    void addSubFileHash(const kit::Value& hash);
    void removesubFileHash(const kit::Value& hash);

    kit::Text taskId; // an upper-case UUID; its own column in the table
    kit::Text parentTaskId;
    bool isDir { false };
    bool isOriginalImage { false };
    kit::Value originalImageNum;
    HVTransferDirection direction { HVTransferDirectionUpload };
    kit::Text fileHash;
    std::int64_t fileSize { 0 };
    std::int64_t total_transferred_bytes { 0 };
    kit::Text path;
    kit::Text downloadPath;
    kit::Text localPath;
    kit::Text path_type;
    kit::Text from;
    kit::Text prefix_neid;
    kit::Text neid;
    kit::Text rev;
    std::int32_t overwrite { 0 };
    std::int64_t block_size { 0 };
    HVTaskState task_state { HVTaskStateWaiting };
    // The block map, one flag per block in order (done or not; the text "0" reads as not
    // done). Absent until the task first starts.
    std::shared_ptr<kit::MutableArray> fileBits;
    std::int64_t currentTransferbytes { 0 };
    // Folder tasks: content hashes of the files that have not ended yet.
    std::shared_ptr<kit::MutableArray> subFileHashArray;
    bool inComplete { false };
};
