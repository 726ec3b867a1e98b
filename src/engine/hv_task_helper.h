#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "store/hv_task_info.h"

// The engine's shared rules: the block split, the one process-wide engine lock, the task state
// from progress, the partial file and the final rename.
class HVTaskHelper {
public:
    static constexpr const char* kPartialExtension = "tolvarnettmp";

    // One lock over every block map, partial-file creation, upload block read and final rename.
    static std::recursive_mutex& engineLock();

    // A new map of outstanding entries: size ÷ block size, rounded up. An empty file gets one
    // block in the offline direction and none in the others (the task ends such a file itself).
    static std::shared_ptr<kit::MutableArray> splitFileBits(const HVTaskInfo& record);
    // YES, 1 and "1" are done; anything else is outstanding.
    static bool isBlockDone(const kit::Value& entry);
    static std::vector<std::size_t> outstandingBlocks(const HVTaskInfo& record);
    // Whether blocks `first` to `last` (both included) are all done in the record's map, read
    // under the engine lock.
    static bool blocksDone(const HVTaskInfo& record, std::size_t first, std::size_t last);
    // The bytes block `index` covers: a full block, less for the last one.
    static std::int64_t blockLength(const HVTaskInfo& record, std::size_t index);
    // The bytes of the blocks marked done, counted exactly (a short last block counts short).
    static std::int64_t doneBytes(const HVTaskInfo& record);
    // Sets the state from progress: a download with nothing outstanding is finished (5); a ratio
    // strictly between 0 and 1 is transferring (1); 0 is waiting (0); else unchanged.
    static void getTransferState(HVTaskInfo& record);
    // Marks the block done in the map, nothing more.
    static void markBlockDone(HVTaskInfo& record, std::size_t index);
    // Marks the block done (or the task failed) and works the state out again.
    static void setBlockFinishState(HVTaskInfo& record, std::size_t index, bool failed);

    // Partial files live in a folder of their own, where no server path leads (a name beside the
    // target could be a listed file's name, or a finished file of the user's), in the same home
    // so that the final rename stays one step. Each is named after the whole target path, so
    // every target has its own and a restart finds it again.
    static std::string partialFolderPath();
    static std::string partialFilePath(const std::string& target);
    // Makes the target's folder, the partial files' folder and the empty partial file; an
    // existing partial keeps its bytes.
    static kit::Status createFile(const std::string& target);
    // Puts a finished download in place: the partial file replaces the target in one step
    // (rename), so a crash leaves either the old or the new copy. Only a partial file of exactly
    // `fileSize` bytes, whose content hash is `expectedHash` when one is given, is put in place.
    // When there is no such partial file but the target already holds `fileSize` bytes (an
    // earlier run put it in place and was stopped before it could say so), the target stays and
    // the partial file a later start made is removed. Anything else fails and leaves the target
    // as it was: a short or empty partial file never replaces a file.
    // `partialHash`, when given, answers the partial file's content hash instead of a reading
    // of the whole file.
    using PartialHash = std::function<kit::Text()>;
    static kit::Status downloadFinishRename(
        const std::string& target, std::int64_t fileSize, const kit::Text& expectedHash, const PartialHash& partialHash = {});
    // Exactly the bytes [offset, offset + length) of a local file or photo-library asset (less
    // at its end); a path with the prefix "cameraImage:" loses it. nullopt when unreadable.
    static std::optional<kit::Data> getLocalFileData(const std::string& localPath, std::int64_t offset, std::int64_t length);
    // The local path without its "cameraImage:" prefix (and anything before it).
    static std::string withoutCameraPrefix(const std::string& localPath);
    // A photo-library asset address ("assets-library:" anywhere in the text).
    static bool isPhotoAsset(const std::string& localPath);
    // The size of the asset's content; nullopt when the library cannot supply it.
    static std::optional<std::int64_t> photoAssetSize(const std::string& localPath);
    // The JSON object of a body; absent when there is none.
    static kit::Value convertDataToDictionary(const kit::Data& data);

    // One running task per local target: claims it, or answers false when another task holds it.
    static bool claimTarget(const std::string& target);
    static void releaseTarget(const std::string& target);
};

// Start-up state owned by the application: whether a transfer is running. Until the
// application installs its handler the engine's calls do nothing.
namespace HVEngineSeams {
void setTaskRunningHandler(std::function<void(bool)> handler);
void setIsTaskRunning(bool running);
bool hasTaskRunningHandler();
}
