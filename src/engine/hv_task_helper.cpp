#include "engine/hv_task_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "kit/foundation/json.h"
#include "kit/foundation/log.h"
#include "kit/foundation/unique_fd.h"
#include "kit/media/photo_library.h"

namespace {

std::mutex g_seamMutex;
std::function<void(bool)> g_taskRunningHandler;

std::set<std::string>& claimedTargets()
{
    static std::set<std::string> targets;
    return targets;
}

kit::Error systemError(const std::string& what)
{
    return kit::makeError(errno, what + ": " + std::strerror(errno), "posix");
}

}

std::recursive_mutex& HVTaskHelper::engineLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::shared_ptr<kit::MutableArray> HVTaskHelper::splitFileBits(const HVTaskInfo& record)
{
    auto map = kit::MutableArray::create();
    if (record.block_size <= 0 || record.fileSize < 0)
        return map;
    std::int64_t count = record.fileSize / record.block_size + (record.fileSize % record.block_size ? 1 : 0);
    if (record.direction == HVTransferDirectionDownload)
        count = std::max<std::int64_t>(count, 1);
    for (std::int64_t i = 0; i < count; ++i)
        map->append(false);
    return map;
}

bool HVTaskHelper::isBlockDone(const kit::Value& entry)
{
    if (auto* text = entry.text())
        return *text == "1";
    return entry.integerOr(0) == 1;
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
    return std::min(total, record.fileSize);
}

void HVTaskHelper::getTransferState(HVTaskInfo& record)
{
    std::lock_guard lock(engineLock());
    if (record.direction != HVTransferDirectionUpload && record.fileBits && outstandingBlocks(record).empty()) {
        record.task_state = HVTaskStateFinished;
        HVEngineSeams::setIsTaskRunning(false);
        return;
    }
    if (record.fileSize <= 0)
        return;
    double ratio = double(record.total_transferred_bytes) / double(record.fileSize);
    if (ratio > 0 && ratio < 1)
        record.task_state = HVTaskStateTransferring;
    else if (ratio == 0)
        record.task_state = HVTaskStateWaiting;
}

void HVTaskHelper::setBlockFinishState(HVTaskInfo& record, std::size_t index, bool failed)
{
    std::lock_guard lock(engineLock());
    if (failed) {
        record.task_state = HVTaskStateFailed;
        return;
    }
    if (record.fileBits && index < record.fileBits->count())
        record.fileBits->array().set(index, true);
    getTransferState(record);
}

std::string HVTaskHelper::partialFilePath(const std::string& target)
{
    return target + "." + kPartialExtension;
}

kit::Status HVTaskHelper::createFile(const std::string& target)
{
    std::lock_guard lock(engineLock());
    std::error_code error;
    auto folder = std::filesystem::path(target).parent_path();
    if (!std::filesystem::exists(folder, error))
        std::filesystem::create_directories(folder, error);
    if (error)
        return kit::makeError(error.value(), "cannot create " + folder.string() + ": " + error.message(), "posix");
    auto partial = partialFilePath(target);
    kit::UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return systemError("cannot create " + partial);
    return {};
}

kit::Status HVTaskHelper::downloadFinishRename(const std::string& target)
{
    std::lock_guard lock(engineLock());
    auto partial = partialFilePath(target);
    if (::rename(partial.c_str(), target.c_str()) != 0)
        return systemError("cannot rename " + partial);
    return {};
}

std::optional<kit::Data> HVTaskHelper::getLocalFileData(const std::string& localPath, std::int64_t offset, std::int64_t length)
{
    std::lock_guard lock(engineLock());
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
    static constexpr std::string_view kCameraPrefix = "cameraImage:";
    std::string path = localPath;
    if (auto at = path.find(kCameraPrefix); at != std::string::npos)
        path.erase(0, at + kCameraPrefix.size());
    kit::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(offset + std::int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return kit::Data(std::move(bytes));
}

bool HVTaskHelper::isPhotoAsset(const std::string& localPath)
{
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
    if (size == 0)
        return std::nullopt;
    return std::int64_t(size);
}

kit::Value HVTaskHelper::convertDataToDictionary(const kit::Data& data)
{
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
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(g_seamMutex);
        handler = g_taskRunningHandler;
    }
    if (handler)
        handler(running);
}

}
