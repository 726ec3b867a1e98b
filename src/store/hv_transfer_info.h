#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// Which transfer manager a transfer belongs to.
enum HVTransferDirection : std::int32_t {
    HVTransferDirectionUpload = 0,
    HVTransferDirectionDownload = 1, // a file or folder into the offline folder
    HVTransferDirectionPreview = 2,
    HVTransferDirectionFolderFile = 3, // one file of a folder download
};

// The value of a task's task_state. 2 is never set.
enum HVTaskState : std::int32_t {
    HVTaskStateWaiting = 0,
    HVTaskStateTransferring = 1,
    HVTaskStatePaused = 3,
    HVTaskStateFailed = 4,
    HVTaskStateFinished = 5,
};

// A request for one transfer, filled by the caller and handed to the transfer manager of its
// direction, which answers the new task's id.
class HVTransferInfo final : public kit::Object {
    struct Passkey { };

public:
    static std::shared_ptr<HVTransferInfo> create() { return std::make_shared<HVTransferInfo>(Passkey {}); }
    explicit HVTransferInfo(Passkey) { }

    std::string className() const override { return "HVTransferInfo"; }

    kit::Text taskid; // not read by the engine
    kit::Text parentTransferId; // the folder task a file belongs to
    bool isOriginalImage { false }; // full-size image for the previewer; never stored
    bool isDir { false };
    kit::Value originalImageNum; // the previewer's page of that image
    HVTransferDirection direction { HVTransferDirectionUpload };
    kit::Text downloadPath;
    kit::Text localPath;
    kit::Text path;
    kit::Text path_type;
    kit::Text from;
    kit::Text prefix_neid;
    kit::Text neid;
    kit::Text rev;
    kit::Text fileHash;
};
