/*
 * Helpers for the transfer engine's block bookkeeping and files. A task's fileBits array holds one
 * done flag per block. splitFileBits makes it; markBlockDone and setBlockFinishState set entries;
 * blocksDone, outstandingBlocks, doneBytes and getTransferState read it, each under the one
 * recursive engine lock. Downloads are written to a partial file that createFile makes, and
 * downloadFinishRename moves it over the target after checking its size and hash. The file also
 * reads upload bytes from a file or photo asset, parses JSON replies, tracks claimed target paths,
 * and forwards task-running notices to one installed handler.
 */
#include "engine/hv_task_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/util/hv_util_hash.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/json.h"
#include "kit/foundation/log.h"
#include "kit/foundation/unique_fd.h"
#include "kit/media/photo_library.h"

namespace {

// Guards only the task-running handler; it is separate from the engine lock.
std::mutex g_seamMutex;
std::function<void(bool)> g_taskRunningHandler;

std::set<std::string>& claimedTargets()
{
    // Target paths currently claimed by a task.
    static std::set<std::string> targets;
    return targets;
}

}

std::recursive_mutex& HVTaskHelper::engineLock()
{
    // Recursive because locked helpers call one another: setBlockFinishState calls
    // getTransferState, which calls outstandingBlocks, and each takes this lock.
    static std::recursive_mutex lock;
    return lock;
}

std::shared_ptr<kit::MutableArray> HVTaskHelper::splitFileBits(const HVTaskInfo& record)
{
    auto map = kit::MutableArray::create();
    // A non-positive block size or a negative file size gives an empty map.
    if (record.block_size <= 0 || record.fileSize < 0)
        return map;
    // Ceiling division: fileSize 10 with block_size 4 gives 2 + 1 = 3 blocks. A zero-byte download
    // still gets one block to mark; a zero-byte upload gets none.
    std::int64_t count = record.fileSize / record.block_size + (record.fileSize % record.block_size ? 1 : 0);
    if (record.direction == HVTransferDirectionDownload)
        count = std::max<std::int64_t>(count, 1);
    for (std::int64_t i = 0; i < count; ++i)
        map->append(false);
    return map;
}

bool HVTaskHelper::isBlockDone(const kit::Value& entry)
{
    // An entry counts as done when it is the text "1" or reads as the integer 1. Any other text is
    // not done.
    if (auto* text = entry.text())
        return *text == "1";
    return entry.integerOr(0) == 1;
}

bool HVTaskHelper::blocksDone(const HVTaskInfo& record, std::size_t first, std::size_t last)
{
    std::lock_guard lock(engineLock());
    if (!record.fileBits)
        return false;
    const auto& bits = *record.fileBits;
    // The range is inclusive. An index past the array counts as not done, and first greater than
    // last returns true.
    for (std::size_t block = first; block <= last; ++block) {
        if (block >= bits.count() || !isBlockDone(bits.objectAt(block)))
            return false;
    }
    return true;
}

std::vector<std::size_t> HVTaskHelper::outstandingBlocks(const HVTaskInfo& record)
{
    std::lock_guard lock(engineLock());
    std::vector<std::size_t> indexes;
    if (!record.fileBits)
        return indexes;
    for (std::size_t i = 0; i < record.fileBits->count(); ++i) {
        if (!isBlockDone(record.fileBits->objectAt(i)))
            indexes.push_back(i);
    }
    return indexes;
}

std::int64_t HVTaskHelper::blockLength(const HVTaskInfo& record, std::size_t index)
{
    // The last block may be short. With fileSize 10 and block_size 4, index 2 starts at offset 8
    // and clamps to 2 bytes; index 3 clamps to 0.
    std::int64_t offset = std::int64_t(index) * record.block_size;
    return std::clamp<std::int64_t>(record.fileSize - offset, 0, record.block_size);
}

std::int64_t HVTaskHelper::doneBytes(const HVTaskInfo& record)
{
    std::lock_guard lock(engineLock());
    std::int64_t total = 0;
    if (!record.fileBits)
        return 0;
    for (std::size_t i = 0; i < record.fileBits->count(); ++i) {
        if (isBlockDone(record.fileBits->objectAt(i)))
            total += blockLength(record, i);
    }
    // Caps the total at the file size.
    return std::min(total, record.fileSize);
}

void HVTaskHelper::getTransferState(HVTaskInfo& record)
{
    std::lock_guard lock(engineLock());
    // A non-upload whose blocks are all done, or whose array is empty, is finished and announces
    // that no task is running. Uploads never reach Finished here.
    if (record.direction != HVTransferDirectionUpload && record.fileBits && outstandingBlocks(record).empty()) {
        record.task_state = HVTaskStateFinished;
        HVEngineSeams::setIsTaskRunning(false);
        return;
    }
    if (record.fileSize <= 0)
        return;
    // For example, 0 of 10 bytes means waiting and 5 of 10 means transferring. A ratio of 1 or
    // more leaves the state unchanged.
    double ratio = double(record.total_transferred_bytes) / double(record.fileSize);
    if (ratio > 0 && ratio < 1)
        record.task_state = HVTaskStateTransferring;
    else if (ratio == 0)
        record.task_state = HVTaskStateWaiting;
}

void HVTaskHelper::markBlockDone(HVTaskInfo& record, std::size_t index)
{
    std::lock_guard lock(engineLock());
    // An index out of range is ignored.
    if (record.fileBits && index < record.fileBits->count())
        record.fileBits->array().set(index, true);
}

void HVTaskHelper::setBlockFinishState(HVTaskInfo& record, std::size_t index, bool failed)
{
    std::lock_guard lock(engineLock());
    // A failed block marks the whole task failed and leaves its flag unset.
    if (failed) {
        record.task_state = HVTaskStateFailed;
        return;
    }
    if (record.fileBits && index < record.fileBits->count())
        record.fileBits->array().set(index, true);
    getTransferState(record);
}

std::string HVTaskHelper::partialFolderPath()
{
    return HVUtil::partialFilesFolderPath();
}

std::string HVTaskHelper::partialFilePath(const std::string& target)
{
    return HVUtil::partialFilePath(target, std::string(".") + kPartialExtension);
}

kit::Status HVTaskHelper::createFile(const std::string& target)
{
    std::lock_guard lock(engineLock());
    auto& fileSystem = kit::FileSystem::current();
    auto folder = kit::parentPath(target);
    // Makes the target's parent folder (the current folder when the target has no parent) and the
    // partial-files folder.
    for (const auto& needed : { folder.empty() ? std::string(".") : folder, partialFolderPath() }) {
        if (auto made = fileSystem.createDirectories(needed, 0777); !made)
            return made.error();
    }
    auto partial = partialFilePath(target);
    kit::OpenOptions options;
    options.read = false;
    options.write = true;
    options.create = true;
    options.followLinks = false;
    auto file = fileSystem.open(partial, options);
    if (!file)
        return file.error();
    return {};
}

kit::Status HVTaskHelper::downloadFinishRename(
    const std::string& target, std::int64_t fileSize, const kit::Text& expectedHash, const PartialHash& partialHash)
{
    auto& fileSystem = kit::FileSystem::current();
    auto partial = partialFilePath(target);
    auto sizeOf = [&](const std::string& path) -> std::optional<std::int64_t> {
        auto found = fileSystem.status(path, false);
        if (!found || !found.value().isRegular())
            return std::nullopt;
        return std::int64_t(found.value().size);
    };
    // Hashing reads the whole file (unless `known` answers it): outside the engine lock (every
    // block of the task is done, so nothing writes the partial file any more).
    auto hashMatches = [&](const std::string& path, const PartialHash& known) {
        // With no expected hash, any file matches.
        if (!expectedHash || expectedHash->empty())
            return true;
        // A provided `known` callback supplies the hash instead of reading the file.
        return (known ? known() : HVUtil::createFileHash(path)) == expectedHash;
    };
    auto partialSize = sizeOf(partial);
    // This also covers a missing partial file, since nullopt never equals fileSize.
    if (partialSize != fileSize) {
        // No partial file, or the empty one a later start made: the target may already be the
        // finished file an earlier run put in place.
        bool partialEmpty = !partialSize || *partialSize == 0;
        // For example, when there is no partial file and the target has the right size and hash,
        // the target is accepted and any empty partial file is removed.
        if (partialEmpty && sizeOf(target) == fileSize && hashMatches(target, {})) {
            if (partialSize)
                (void)fileSystem.remove(partial);
            return {};
        }
        std::string found = partialSize ? std::to_string(*partialSize) + " bytes" : "no file";
        return kit::makeError(kit::ErrorKind::InvalidData, -1,
            "the downloaded file is incomplete (" + found + " of " + std::to_string(fileSize) + ")", "engine");
    }
    if (!hashMatches(partial, partialHash))
        return kit::makeError(kit::ErrorKind::InvalidData, -1, "the downloaded file does not match the server's content hash", "engine");
    // The rename runs under the engine lock, so it cannot interleave with createFile.
    std::lock_guard lock(engineLock());
    return fileSystem.rename(partial, target);
}

std::optional<kit::Data> HVTaskHelper::getLocalFileData(const std::string& localPath, std::int64_t offset, std::int64_t length)
{
    std::lock_guard lock(engineLock());
    // Negative bounds are refused before anything is read.
    if (offset < 0 || length < 0)
        return std::nullopt;
    if (isPhotoAsset(localPath)) {
        // Exactly the block asked for, whatever the block size, so block bounds always agree.
        auto asset = kit::media::PhotoLibrary::lookUpAsset(localPath);
        if (!asset || !asset.value()) {
            kit::Log::warning("cannot read the photo to upload");
            return std::nullopt;
        }
        auto bytes = asset.value()->defaultRepresentation().getBytes(std::uint64_t(offset), std::size_t(length));
        if (!bytes)
            return std::nullopt;
        return std::move(bytes).value();
    }
    std::string path = withoutCameraPrefix(localPath);
    // O_CLOEXEC keeps the descriptor out of any child process.
    kit::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread reads at an absolute offset without moving a shared file position. The loop
        // retries EINTR and continues after short reads.
        ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(offset + std::int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // At end of file the shorter result is returned: offset 8 with length 4 on a 10-byte file
        // gives 2 bytes.
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return kit::Data(std::move(bytes));
}

std::string HVTaskHelper::withoutCameraPrefix(const std::string& localPath)
{
    static constexpr std::string_view kCameraPrefix = "cameraImage:";
    std::string path = localPath;
    // Erases everything up to and including the first occurrence of the prefix, so
    // "x/cameraImage:/a" becomes "/a".
    if (auto at = path.find(kCameraPrefix); at != std::string::npos)
        path.erase(0, at + kCameraPrefix.size());
    return path;
}

bool HVTaskHelper::isPhotoAsset(const std::string& localPath)
{
    // Matches the marker anywhere in the path, not only at its start.
    return localPath.find("assets-library:") != std::string::npos;
}

std::optional<std::int64_t> HVTaskHelper::photoAssetSize(const std::string& localPath)
{
    auto asset = kit::media::PhotoLibrary::lookUpAsset(localPath);
    if (!asset || !asset.value()) {
        kit::Log::warning("setFileSizeByAttributes error is: " + (asset ? std::string("no such asset") : asset.error().message));
        return std::nullopt;
    }
    auto size = asset.value()->defaultRepresentation().size();
    // A size of 0 is treated as unknown.
    if (size == 0)
        return std::nullopt;
    return std::int64_t(size);
}

kit::Value HVTaskHelper::convertDataToDictionary(const kit::Data& data)
{
    // Empty data, invalid JSON and a top level that is not a dictionary all give an empty Value.
    if (data.empty())
        return {};
    auto parsed = kit::parseJson(data.view());
    if (!parsed || !parsed.value().isDict())
        return {};
    return parsed.value();
}

bool HVTaskHelper::claimTarget(const std::string& target)
{
    std::lock_guard lock(engineLock());
    // Returns false when the target is already claimed. A successful claim holds until
    // releaseTarget is called.
    return claimedTargets().insert(target).second;
}

void HVTaskHelper::releaseTarget(const std::string& target)
{
    std::lock_guard lock(engineLock());
    claimedTargets().erase(target);
}

namespace HVEngineSeams {

void setTaskRunningHandler(std::function<void(bool)> handler)
{
    std::lock_guard lock(g_seamMutex);
    g_taskRunningHandler = std::move(handler);
}

bool hasTaskRunningHandler()
{
    std::lock_guard lock(g_seamMutex);
    return static_cast<bool>(g_taskRunningHandler);
}

void setIsTaskRunning(bool running)
{
    // The handler is copied under the lock and called outside it, so a handler may call
    // setTaskRunningHandler without deadlocking.
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(g_seamMutex);
        handler = g_taskRunningHandler;
    }
    if (handler)
        handler(running);
}

}
