#include "engine/hv_transfer_task.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "core/helpers/string_helpers.h"
#include "core/util/hv_util_hash.h"
#include "core/util/hv_util_paths.h"
#include "engine/hv_session_manager.h"
#include "engine/hv_task_helper.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "store/engine_config.h"

namespace {

constexpr int kStateNotFound = 404;
constexpr int kSessionExpired = 401;

}

std::shared_ptr<HVTransferTask> HVTransferTask::create()
{
    return std::make_shared<HVTransferTask>(Passkey {});
}

HVTransferTask::~HVTransferTask()
{
    if (m_targetClaimed)
        HVTaskHelper::releaseTarget(m_target);
}

std::optional<std::string> HVTransferTask::downloadTargetFor(const HVTaskInfo& record)
{
    std::string pathType = record.path_type.value_or("");
    if (pathType.empty() || pathType.find('/') != std::string::npos)
        return std::nullopt;
    return HVUtil::confinedPath(kit::AppHome::documents() + "/File", "/" + pathType + "/" + record.path.value_or(""));
}

void HVTransferTask::initDownloadTask(std::shared_ptr<HVTaskInfo> record)
{
    m_taskInfo = std::move(record);
    prepareRecord(*m_taskInfo);
}

void HVTransferTask::prepareRecord(HVTaskInfo& record)
{
    if (!record.taskId || record.taskId->empty())
        record.taskId = hv_stringWithUUID();
    if (record.isDir) {
        // A folder's local root is its place under "Documents/File", never the caller's path.
        record.downloadPath = downloadTargetFor(record).value_or("");
        return;
    }
    bool download = record.direction != HVTransferDirectionUpload;
    if (download)
        record.downloadPath = downloadTargetFor(record).value_or("");
    bool keepBlockSize = record.fileBits && record.fileBits->count() > 0 && record.block_size > 0;
    if (!keepBlockSize) {
        auto config = EngineConfig::enginConfig();
        record.block_size = download ? config->downloadBlockSize() : config->uploadBlockSize();
    }
}

void HVTransferTask::start()
{
    if (!m_taskInfo || m_taskInfo->isDir || m_isRunning)
        return;
    ++m_generation;
    m_lastError.reset();
    m_isRunning = true;
    if (m_taskInfo->direction != HVTransferDirectionUpload) {
        m_target = m_taskInfo->downloadPath.value_or("");
        if (m_target.empty())
            return fail(kit::makeError(-1, "the file's server path leads outside the download folder", "engine"));
        if (!m_targetClaimed && !HVTaskHelper::claimTarget(m_target))
            return fail(kit::makeError(-1, "another transfer is writing the same file", "engine"));
        m_targetClaimed = true;
    }
    std::weak_ptr<HVTransferTask> weak = weak_from_this();
    auto generation = m_generation;
    std::string target = m_target;
    bool download = m_taskInfo->direction != HVTransferDirectionUpload;
    if (!download || !m_taskInfo->fileBits) {
        // Nothing to touch on disk yet: an upload reads its file where it is, and a new
        // download makes its partial file once its size is known, beside the check of its
        // local copy (one trip off the main thread instead of two). The start still goes on
        // in a later turn, as the caller may be queueing more transfers.
        kit::dispatch::main().async([weak, generation] {
            auto self = weak.lock();
            if (self && self->m_generation == generation && self->m_isRunning)
                self->doStart();
        });
        return;
    }
    // A download that goes on from its block map needs its partial file first: made off the
    // main thread.
    auto removed = m_removed;
    kit::dispatch::global().async([weak, generation, target, download, removed] {
        kit::Status made;
        bool partialFound = false;
        {
            // A task deleted meanwhile makes no partial file that nothing would ever remove.
            std::lock_guard lock(HVTaskHelper::engineLock());
            if (download && !*removed) {
                partialFound = kit::FileSystem::current().exists(HVTaskHelper::partialFilePath(target));
                made = HVTaskHelper::createFile(target);
            }
        }
        std::optional<kit::Error> error;
        if (!made)
            error = made.error();
        kit::dispatch::main().async([weak, generation, error, partialFound] {
            auto self = weak.lock();
            if (!self || self->m_generation != generation || !self->m_isRunning)
                return;
            if (error)
                return self->fail(*error);
            if (!partialFound) {
                // The blocks the map counts as done are nowhere on disk (the partial file was
                // removed, or an earlier version kept it elsewhere): the map starts anew.
                self->m_taskInfo->fileBits.reset();
                self->m_taskInfo->total_transferred_bytes = 0;
            }
            self->doStart();
        });
    });
}

void HVTransferTask::doStart()
{
    if (m_taskInfo->direction == HVTransferDirectionUpload)
        m_taskInfo->fileBits.reset();
    if (m_taskInfo->fileBits)
        run();
    else
        splitFile();
}

void HVTransferTask::splitFile()
{
    if (m_taskInfo->direction != HVTransferDirectionUpload)
        return setFileSizeByMetadata(0);
    std::string path = m_taskInfo->localPath.value_or("");
    static constexpr std::string_view kCameraPrefix = "cameraImage:";
    if (path.starts_with(kCameraPrefix))
        path.erase(0, kCameraPrefix.size());
    if (HVTaskHelper::isPhotoAsset(path)) {
        // The library is asked off the main thread; without an answer the task fails rather
        // than keeping its slot.
        std::weak_ptr<HVTransferTask> weak = weak_from_this();
        auto generation = m_generation;
        kit::dispatch::global().async([weak, generation, path] {
            auto size = HVTaskHelper::photoAssetSize(path);
            kit::dispatch::main().async([weak, generation, size] {
                auto self = weak.lock();
                if (!self || self->m_generation != generation || !self->m_isRunning)
                    return;
                if (!size)
                    return self->fail(kit::makeError(-1, "the photo library cannot supply the picture", "engine"));
                self->m_taskInfo->fileSize = *size;
                self->sizeKnown();
            });
        });
        return;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(kit::makeError(-1, "cannot read the file to upload", "engine"));
    m_taskInfo->fileSize = info.st_size;
    sizeKnown();
}

void HVTransferTask::setFileSizeByMetadata(int attempt)
{
    const HVTaskInfo& record = *m_taskInfo;
    kit::Text server = m_networkParam ? m_networkParam->server() : std::nullopt;
    kit::Text fileServer = m_networkParam ? m_networkParam->fileServer() : std::nullopt;
    kit::Text session = m_networkParam ? m_networkParam->sessionId() : std::nullopt;
    auto api = HVNewSeverApi::createWithServer(server, fileServer, session.value_or(""));
    auto request = api->getmetaDataRequest(record.path_type, record.path, false, "file", record.from, record.prefix_neid,
        record.neid, false, false, 1, "0");
    std::weak_ptr<HVTransferTask> weak = weak_from_this();
    auto generation = m_generation;
    HVSessionManager::sessionManagerInstance().send(std::move(request), [weak, generation, attempt](kit::net::Operation& done) {
        int status = done.response() ? done.response()->statusCode : 0;
        kit::Value body = done.responseJson();
        std::string message = done.error() ? done.error()->message : "the server answered " + std::to_string(status);
        kit::dispatch::main().async([weak, generation, attempt, status, body, message] {
            auto self = weak.lock();
            if (!self || self->m_generation != generation || !self->m_isRunning)
                return;
            if (body["state"].integerOr(0) == kStateNotFound) {
                self->m_taskInfo->currentTransferbytes = 0;
                return self->fail(kit::makeError(kStateNotFound, "the file is not on the server", "http"));
            }
            if (status == kSessionExpired)
                return self->fail(kit::makeError(kSessionExpired, "the session has expired", "http"));
            auto bytes = body["bytes"].integer();
            if (status >= 200 && status < 300 && bytes && *bytes >= 0) {
                auto& info = *self->m_taskInfo;
                info.fileSize = *bytes;
                // The revision info here is the one every block asks for, so that a file
                // changed on the server meanwhile can never be mixed into this one. Its hash is
                // the one the finished file must have (a listing's may be of an older revision).
                auto rev = body["rev"].text() ? body["rev"].optionalText()
                    : body["rev"].isNumber()   ? kit::Text(std::to_string(body["rev"].integerOr(0)))
                                               : kit::Text();
                auto hash = body["hash"].optionalText();
                bool revisionChanged = rev && info.rev && !info.rev->empty() && *rev != *info.rev;
                if (rev && !rev->empty())
                    info.rev = rev;
                if ((hash && !hash->empty() && revisionChanged) || !info.fileHash || info.fileHash->empty())
                    info.fileHash = hash;
                return self->sizeKnown();
            }
            // Without a size the blocks cannot be placed: ask again, then give up.
            kit::Log::warning("size lookup error :" + message);
            if (attempt < kMaxSizeLookupRetries)
                return self->setFileSizeByMetadata(attempt + 1);
            self->fail(kit::makeError(status ? status : -1, message, "http"));
        });
    });
}

void HVTransferTask::sizeKnown()
{
    m_taskInfo->fileBits = HVTaskHelper::splitFileBits(*m_taskInfo);
    if (m_taskInfo->direction == HVTransferDirectionUpload)
        return run();
    // Hashing the local copy reads the whole file: off the main thread.
    std::weak_ptr<HVTransferTask> weak = weak_from_this();
    auto generation = m_generation;
    std::string target = m_target;
    kit::Text expected = m_taskInfo->fileHash;
    auto removed = m_removed;
    kit::dispatch::global().async([weak, generation, target, expected, removed] {
        kit::Status made;
        {
            // As in start(): a task deleted meanwhile makes no partial file.
            std::lock_guard lock(HVTaskHelper::engineLock());
            if (!*removed)
                made = HVTaskHelper::createFile(target);
        }
        if (!made) {
            return kit::dispatch::main().async([weak, generation, error = made.error()] {
                auto self = weak.lock();
                if (self && self->m_generation == generation && self->m_isRunning)
                    self->fail(error);
            });
        }
        std::error_code error;
        bool same = expected && !expected->empty() && std::filesystem::is_regular_file(target, error)
            && HVUtil::createFileHash(target) == expected;
        if (!same) {
            // A new block map: whatever an earlier run left in the partial file is not part of
            // it (and a longer leftover would never make a file of the right size).
            kit::OpenOptions options;
            options.read = false;
            options.write = true;
            options.truncate = true;
            options.followLinks = false;
            (void)kit::FileSystem::current().open(HVTaskHelper::partialFilePath(target), options);
        } else {
            // The file is in place already: its partial file is of no use to anyone.
            (void)kit::FileSystem::current().remove(HVTaskHelper::partialFilePath(target));
        }
        kit::dispatch::main().async([weak, generation, same] {
            auto self = weak.lock();
            if (!self || self->m_generation != generation || !self->m_isRunning)
                return;
            if (!same)
                return self->run();
            self->m_taskInfo->task_state = HVTaskStateFinished;
            self->m_taskInfo->currentTransferbytes = self->m_taskInfo->fileSize;
            self->m_taskInfo->total_transferred_bytes = self->m_taskInfo->fileSize;
            self->report();
            self->ended();
        });
    });
}

void HVTransferTask::run()
{
    if (!m_isRunning)
        return;
    if (!m_operationQueue) {
        m_operationQueue = HVTaskOperationQueue::initTaskOperationQueue(m_taskInfo, m_networkParam);
        std::weak_ptr<HVTransferTask> weak = weak_from_this();
        m_operationQueue->setOperationFinish([weak](const std::shared_ptr<HVTaskInfo>&) {
            if (auto self = weak.lock())
                self->report();
        });
        m_operationQueue->setOnEnded([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->m_operationQueue->lastError())
                self->m_lastError = self->m_operationQueue->lastError();
            self->ended();
        });
    }
    m_operationQueue->start();
}

void HVTransferTask::pause()
{
    m_isRunning = false;
    ++m_generation;
    if (m_operationQueue)
        m_operationQueue->pause();
    else if (m_taskInfo && m_taskInfo->task_state != HVTaskStateFailed && m_taskInfo->task_state != HVTaskStateFinished)
        m_taskInfo->task_state = HVTaskStatePaused;
    if (m_targetClaimed) {
        HVTaskHelper::releaseTarget(m_target);
        m_targetClaimed = false;
    }
}

void HVTransferTask::cancel(bool removeFiles)
{
    {
        std::lock_guard lock(HVTaskHelper::engineLock());
        *m_removed = true;
    }
    pause();
    if (!m_taskInfo || m_taskInfo->direction == HVTransferDirectionUpload || m_taskInfo->isDir)
        return;
    // Only the confined target and its partial file, never a folder. The partial file is of no
    // use once its task is gone, so it goes in any case, unless another task is writing it now.
    auto target = downloadTargetFor(*m_taskInfo);
    if (!target || !HVTaskHelper::claimTarget(*target))
        return;
    std::vector<std::string> paths { HVTaskHelper::partialFilePath(*target) };
    if (removeFiles)
        paths.push_back(*target);
    std::error_code error;
    for (const auto& path : paths) {
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)) && !std::filesystem::remove(path, error))
            kit::Log::warning("cannot remove " + path + ": " + error.message());
    }
    HVTaskHelper::releaseTarget(*target);
}

void HVTransferTask::fail(const kit::Error& error)
{
    m_lastError = error;
    m_taskInfo->task_state = HVTaskStateFailed;
    report();
    ended();
}

void HVTransferTask::ended()
{
    m_isRunning = false;
    if (m_targetClaimed) {
        HVTaskHelper::releaseTarget(m_target);
        m_targetClaimed = false;
    }
}

void HVTransferTask::report()
{
    // The owner may let the task go in the report of its end: it lives until the report returns.
    auto self = shared_from_this();
    if (m_progress)
        m_progress(m_taskInfo);
}
