// A download's side of the task: the size lookup of the remote file, blocks into the partial
// file and the finished file put in place.

#include "tasks/hv_task.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <utility>

#include "core/helpers/string_helpers.h"
#include "core/util/hv_download_content_check.h"
#include "core/util/hv_util_hash.h"
#include "core/util/hv_util_paths.h"
#include "core/util/hv_util_sizes.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/media/photo_library.h"
#include "tasks/hv_task_operations.h"
#include "tasks/hv_task_internal.h"
#include "tasks/hv_task_store.h"
#include "tasks/hv_user_session.h"

using namespace hv_task_internal;

namespace {

// Whether a partial file that cannot be opened for writing is lost to this program for good:
// no right to write it (EACCES, EPERM), a link (ELOOP), a folder (EISDIR) or anything else but
// a plain file at its name (a named pipe or a socket: ENXIO, or one that opened), a read-only
// disk (EROFS), or gone. Anything else (too many open files, a failing device, no memory) may
// pass.
bool isLastingOpenFailure(const kit::Error& error)
{
    if (error.isNotFound() || error.isUnsupported())
        return true;
    if (error.domain != "posix")
        return false;
    switch (error.code) {
    case EACCES:
    case EPERM:
    case ELOOP:
    case EISDIR:
    case EROFS:
    case ENXIO:
        return true;
    default:
        return false;
    }
}

void closeHandle(const std::shared_ptr<HVTaskFileHandle>& handle)
{
    if (!handle)
        return;
    std::lock_guard lock(handle->mutex);
    if (handle->file) {
        (void)handle->file->close();
        handle->file.reset();
    }
}

}

void HVTask::startContentCheckLocked(std::uint64_t run, const std::string& partialPath)
{
    m_contentCheck.reset();
    auto size = m_info->taskStat->precalc_total_bytes();
    if (size <= 0 || !m_expectedHash || m_expectedHash->empty())
        return;
    m_contentCheck = HVDownloadContentCheck::create(partialPath, size, m_info->taskParam->block_size());
    m_contentRun = run;
}

void HVTask::hashCompletePartsLocked(std::int64_t index)
{
    const auto& bits = m_info->fileBits;
    if (!m_contentCheck || !bits || index < 0)
        return;
    // Each part this block lies in is hashed, off the block's worker, once every block it
    // spans is done; the next block's request goes out meanwhile.
    m_contentCheck->blockDone(std::size_t(index), [&bits](std::size_t first, std::size_t last) {
        for (std::size_t block = first; block <= last; ++block) {
            if (block >= bits->count() || !kit::boolValue(bits->objectAt(block)))
                return false;
        }
        return true;
    });
}

void HVTask::queueDownloadBlocks(std::uint64_t run)
{
    std::lock_guard lock(m_mutex);
    const auto& bits = m_info->fileBits;
    if (!isCurrentRunLocked(run) || !m_downloadInfo || m_downloadInfo->run != run || !bits)
        return;
    // Enough waiting behind the running ones and the ones they have taken to follow them that
    // a running block always finds one to take.
    auto window = 3 * std::size_t(std::clamp<std::int64_t>(m_info->taskParam->max_thread_size(), 1, 64));
    auto self = sharedAs<HVTask>();
    // Added while the task is held, so that two blocks ending together do not both fill the
    // window.
    for (auto queued = m_taskQueue->operationCount(); queued < window && m_downloadCursor < bits->count(); ++m_downloadCursor) {
        if (kit::boolValue(bits->objectAt(m_downloadCursor)))
            continue;
        m_taskQueue->addOperation(HVTaskDownloadBlockOperation::create(self, m_downloadInfo, std::int64_t(m_downloadCursor)));
        ++queued;
    }
}

void HVTask::onBlockDownloaded(std::uint64_t run, std::int64_t index, const std::shared_ptr<GetFileResponse>& response)
{
    std::int64_t offset = 0;
    {
        std::lock_guard lock(m_mutex);
        // A reply that comes after a pause or a failure, or from an earlier run, changes
        // nothing: the user's pause must not turn into a failure.
        if (!isCurrentRunLocked(run))
            return;
        if (failedReply(response.get()))
            return;
        auto& bits = m_info->fileBits;
        if (!bits || index < 0 || std::size_t(index) >= bits->count() || kit::boolValue(bits->objectAt(std::size_t(index))))
            return;
        offset = index * m_info->taskParam->block_size();
    }
    // Written without holding the task, so that the other blocks' writes and reports go on
    // meanwhile.
    const kit::Data empty;
    const kit::Data& data = response->data ? *response->data : empty;
    auto written = wirteFileToLocal(data, offset);
    onBlockStored(run, index, std::int64_t(data.size()), written);
}

void HVTask::onBlockStored(std::uint64_t run, std::int64_t index, std::int64_t length, const kit::Status& written)
{
    {
        std::lock_guard lock(m_mutex);
        // Paused or failed during the write: the block stays undone and is fetched again.
        if (!isCurrentRunLocked(run))
            return;
        if (!written) {
            // A full disk is the space's fault; a partial file gone, or turned into a link or
            // anything but a plain file, or a device that fails, the folder's.
            onError(std::string(kLocalFileErrorCode), localized(written.error().isNoSpace() ? kSpaceMessage : kFolderMessage));
            return;
        }
        auto& bits = m_info->fileBits;
        if (!bits || index < 0 || std::size_t(index) >= bits->count() || kit::boolValue(bits->objectAt(std::size_t(index))))
            return;
        onBlockTransferred(run, index, length);
        bits->array().set(std::size_t(index), true);
        hashCompletePartsLocked(index);
        saveProgressLocked();
        // Only the block that completes the map sees it complete (counted, so that each block
        // does not walk the whole map).
        if (m_blocksLeft > 0)
            --m_blocksLeft;
        if (m_blocksLeft > 0 || !isCompletedLocked())
            return;
    }
    finishDownload(run);
}

void HVTask::finishDownload(std::uint64_t run)
{
    std::string temp;
    std::string target;
    kit::Text expected;
    std::int64_t size = 0;
    std::shared_ptr<HVDownloadContentCheck> check;
    {
        std::lock_guard lock(m_mutex);
        if (!isCurrentRunLocked(run))
            return;
        temp = m_info->taskStat->dst_path().value_or("");
        target = m_info->taskParam->dst_path().value_or("");
        expected = m_expectedHash;
        size = m_info->taskStat->precalc_total_bytes();
        if (m_contentCheck && m_contentRun == run && m_contentCheck->partialPath() == temp && m_contentCheck->fileSize() == size)
            check = m_contentCheck;
    }
    closeFile();
    // The last guard: the file put in place is a plain file exactly as long as what was
    // downloaded, whatever sized it on the way. (A missing one fails at the rename below.)
    if (auto status = kit::FileSystem::current().status(temp, false); status) {
        if (!status.value().isRegular()) {
            kit::Log::warning("task " + kit::describe(getTaskId()) + ": its partial file is no longer a plain file");
            failRun(run, std::string(kLocalFileErrorCode), localized(kFolderMessage));
            return;
        }
        if (std::int64_t(status.value().size) != size) {
            kit::Log::warning("task " + kit::describe(getTaskId()) + ": the downloaded file holds "
                + std::to_string(status.value().size) + " bytes where " + std::to_string(size)
                + " were downloaded; it is fetched again at the next start");
            // Not a passing failure: the next start fetches every block again.
            failRun(run, std::string(kWrongContentCode), localized(kGetFileErrorMessage));
            return;
        }
    }
    // Where the server names the content's hash, the file is put in place only when it has
    // exactly that content: blocks of two versions of a file never make a finished file.
    // Hashed without holding the task: reports and queries go on meanwhile.
    if (size > 0 && expected && !expected->empty()) {
        if (!check) {
            std::lock_guard lock(m_mutex);
            check = HVDownloadContentCheck::create(temp, size, m_info->taskParam->block_size());
        }
        auto actual = check->fileHash();
        std::lock_guard lock(m_mutex);
        if (!isCurrentRunLocked(run))
            return;
        if (actual != expected) {
            kit::Log::warning("task " + kit::describe(m_info->taskStat->task_id())
                + ": the downloaded file does not match the server's content; it is fetched again at the next start");
            // Not a passing failure: the next start fetches every block again.
            onError(std::string(kWrongContentCode), localized(kGetFileErrorMessage));
            return;
        }
    }
    std::lock_guard lock(m_mutex);
    if (!isCurrentRunLocked(run))
        return;
    if (!renameTempDownloadPathBack(temp, target)) {
        onError(std::string(kLocalFileErrorCode), localized(kGetFileErrorMessage));
        return;
    }
    // The statistics name the file where it now is, not its partial form.
    m_info->taskStat->setDst_path(target);
    setState(Finished);
    postStatsLocked("task_finish");
}

bool HVTask::getRemoteFileSize(const kit::Text& path, const kit::Text& pathType, const kit::Text& from,
    const kit::Text& prefix_neid)
{
    kit::Text wantedRev;
    kit::Text storedRev;
    {
        std::lock_guard lock(m_mutex);
        wantedRev = m_info->taskParam->rev();
        storedRev = m_info->taskStat->rev();
    }
    auto recordError = [this](const HttpResponse& reply) {
        std::lock_guard lock(m_mutex);
        auto& stats = *m_info->taskStat;
        stats.setErr_code(kit::integerValue(reply.errorInfo->code()));
        stats.setServer_status_code(reply.status_code);
        stats.setServer_error_code(reply.errorInfo->code());
        stats.setMessage(reply.errorInfo->message());
    };
    if (HVUtil::IsEmpty(kit::Value(wantedRev))) {
        auto reply = HVUserSession::shareUserSession()->browsePath(path, pathType, requestValue(from),
            requestValue(prefix_neid), std::string("file"));
        if (!reply || reply->errorInfo) {
            if (reply)
                recordError(*reply);
            return false;
        }
        if (!reply->entry)
            return false;
        auto rev = hv_model::toText(reply->entry->rev);
        std::lock_guard lock(m_mutex);
        // The statistics' revision is the one the block map was made for; another one now
        // starts the map anew. The parameters keep only a revision the caller asked for, so
        // that a task made for the current version looks it up again at every start (a
        // restored one included) instead of finishing an older one.
        if (!HVUtil::IsEmpty(kit::Value(storedRev)) && rev != storedRev)
            m_sourceChanged = true;
        m_info->taskStat->setRev(rev);
        m_expectedHash = hv_model::toText(reply->entry->fileHash);
        m_info->taskStat->setPrecalc_total_bytes(kit::integerValue(reply->entry->bytes));
        return true;
    }

    auto result = std::make_shared<std::shared_ptr<RevisionResponse>>();
    auto api = getServerApi();
    // A reply dropped on an expired session ends the wait too: the look-up has failed.
    bool answered = callApiOnMainAndWait(api,
        [api, result, path, pathType, from, prefix_neid](std::function<void()> done) {
            api->revisionList(kit::Value(path), kit::Value(pathType), requestValue(from), requestValue(prefix_neid),
                kit::Value("1000"), [result, done](std::shared_ptr<RevisionResponse> reply) {
                    *result = std::move(reply);
                    done();
                });
        },
        kLookupTimeLimit);
    auto reply = *result;
    if (!answered || !reply)
        return false;
    if (reply->errorInfo) {
        recordError(*reply);
        return false;
    }
    bool found = false;
    std::lock_guard lock(m_mutex);
    for (const auto& revision : reply->revisions.value_or(std::vector<std::shared_ptr<Revision>> {})) {
        if (revision && hv_model::toText(revision->rev) == wantedRev) {
            found = true;
            m_info->taskStat->setPrecalc_total_bytes(kit::integerValue(revision->bytes));
            m_expectedHash = hv_model::toText(revision->fileHash);
        }
    }
    if (found && storedRev != wantedRev)
        m_sourceChanged = !HVUtil::IsEmpty(kit::Value(storedRev));
    if (found)
        m_info->taskStat->setRev(wantedRev);
    return found;
}

std::string HVTask::deletablePartialFileLocked() const
{
    auto target = m_info->taskParam->dst_path().value_or("");
    auto named = m_info->taskStat->dst_path().value_or("");
    if (m_info->taskParam->direction() != 1 || target.empty() || m_info->taskStat->task_state() == Finished)
        return {};
    if (isPartialFileOf(named, target) || named == HVUtil::partialFilePath(target, kEarlierPartialSuffix))
        return named;
    return {};
}

bool HVTask::hasOwnPartialFileLocked() const
{
    auto target = m_info->taskParam->dst_path();
    auto named = m_info->taskStat->dst_path();
    if (m_info->taskParam->direction() != 1 || !target || !named || !isPartialFileOf(*named, *target))
        return false;
    for (const auto& [run, partial] : m_partialsBeingMade) {
        if (partial == *named)
            return false;
    }
    auto status = kit::FileSystem::current().status(*named, false);
    return status && status.value().isRegular();
}

void HVTask::refuseLocalFile(std::uint64_t run, const char* messageKey, const std::string& why)
{
    std::lock_guard lock(m_mutex);
    kit::Log::warning("task " + kit::describe(m_info->taskStat->task_id()) + ": " + why);
    // A run that is no longer the current one has nothing to say to the user: its end changes
    // nothing.
    if (!isCurrentRunLocked(run))
        return;
    m_info->taskStat->setMessage(localized(messageKey));
}

bool HVTask::dropUnopenablePartialFile(std::uint64_t run, const std::string& partial, const kit::Error& why)
{
    bool lasting = isLastingOpenFailure(why);
    kit::Log::warning("task " + kit::describe(getTaskId()) + ": its partial file cannot be opened "
        + (lasting ? "for good: " : "for now: ") + why.message);
    if (!lasting) {
        // The file and its blocks stay, and the run fails with a code the next start resumes
        // after.
        failRun(run, std::string(kPassingLocalFileCode), localized(kFolderMessage));
        return false;
    }
    // The task's own file, of no use once it cannot be written: it goes, and the blocks start
    // anew in a new one. Only the live run removes it, under the task's lock: no other run can
    // have resumed into it, and once it is gone none will.
    std::lock_guard lock(m_mutex);
    if (!isLiveRunLocked(run))
        return false;
    if (auto removed = kit::FileSystem::current().remove(partial); !removed && !removed.error().isNotFound()) {
        // Where it cannot go either, the folder is not the task's to write.
        refuseLocalFile(run, kFolderMessage, "its partial file cannot be written or removed: " + why.message);
        return false;
    }
    kit::Log::warning("task " + kit::describe(m_info->taskStat->task_id())
        + ": its partial file cannot be written, so it is removed and the download starts anew: " + why.message);
    startBlocksAnewLocked();
    return true;
}

bool HVTask::openFile(std::uint64_t run)
{
    auto& files = kit::FileSystem::current();
    std::string target;
    std::string partial;
    bool resume = false;
    {
        std::lock_guard lock(m_mutex);
        // A removed task, or a run that is no longer the current one, opens nothing. (Each run
        // opens its own file: the one of a run that stopped went with it.)
        if (!isLiveRunLocked(run))
            return false;
        auto& stats = *m_info->taskStat;
        if (m_info->taskParam->direction() != 1) {
            if (isInMemorySource(stats.src_path()))
                return true;
            auto file = files.open(*stats.src_path(), kit::OpenOptions::forReading());
            if (!file)
                return false;
            m_fileHandle = std::make_shared<HVTaskFileHandle>();
            m_fileHandle->file = std::move(file.value());
            return true;
        }
        target = m_info->taskParam->dst_path().value_or("");
        if (target.empty())
            return false;
        resume = hasOwnPartialFileLocked();
        // Resumed: the file the row names. Otherwise what the row names is of no use now (an
        // earlier form in the home's own folder, or a name whose file is gone or was never
        // made).
        partial = resume ? stats.dst_path().value_or("") : deletablePartialFileLocked();
    }
    // However this ends, the file this run names is no longer one it is making (taking the file
    // for the blocks says so at once, under the same lock).
    struct Forget {
        HVTask& task;
        std::uint64_t run;
        ~Forget()
        {
            std::lock_guard lock(task.m_mutex);
            task.m_partialsBeingMade.erase(run);
        }
    } forget { *this, run };
    std::unique_ptr<kit::File> file;
    if (resume) {
        auto options = kit::OpenOptions::forWriting();
        options.create = false;
        options.followLinks = false;
        options.regularOnly = true;
        auto opened = files.open(partial, options);
        if (opened) {
            file = std::move(opened.value());
        } else {
            if (!dropUnopenablePartialFile(run, partial, opened.error()))
                return false;
            resume = false;
            partial.clear();
        }
    }
    if (!resume) {
        if (!partial.empty())
            (void)files.remove(partial);
        auto created = renameDownloadPathToTemp(target, run);
        if (!created)
            return false;
        partial = created.value().path;
        file = std::move(created.value().file);
    }
    // What stops the file here: one this run made goes (its row names no file then, and the
    // next start makes another); one being resumed stays with its blocks, unless it is of no
    // use any more and this run is still the live one.
    auto drop = [&](bool useless = false) {
        if (!resume) {
            (void)files.remove(partial);
        } else if (useless) {
            std::lock_guard lock(m_mutex);
            if (isLiveRunLocked(run))
                (void)files.remove(partial);
        }
        return false;
    };
    // Sized one run at a time: a run stopped once it has found itself live never sizes the file
    // after the next run has, whatever size each wants.
    std::lock_guard sizing(m_sizingMutex);
    std::int64_t size = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!isLiveRunLocked(run))
            return drop();
        size = m_info->taskStat->precalc_total_bytes();
    }
    // Room is measured where the bytes go: beside the target.
    auto existing = file->size();
    auto needed = size - (existing ? std::int64_t(existing.value()) : 0);
    if (needed > 0 && HVUtil::fileSystemFreeSize(partial) < needed) {
        refuseLocalFile(run, kSpaceMessage, "no room for a download beside " + target);
        return drop();
    }
    // Every run sizes the file for what it now downloads: a resumed file made for another size
    // (a new version, blocks started anew) keeps nothing beyond it.
    if (auto sized = file->truncate(std::uint64_t(size)); !sized) {
        // No room, or a file too large for the disk (over 4 GiB on FAT32): the space message;
        // anything else is the folder's. A file that cannot take its size is of no use.
        (void)file->close();
        drop(true);
        refuseLocalFile(run, sized.error().isNoSpace() ? kSpaceMessage : kFolderMessage,
            "cannot size the partial file of a download: " + sized.error().message);
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (!isLiveRunLocked(run))
        return drop();
    m_partialsBeingMade.erase(run);
    m_fileHandle = std::make_shared<HVTaskFileHandle>();
    m_fileHandle->file = std::move(file);
    return true;
}

void HVTask::closeFile()
{
    std::shared_ptr<HVTaskFileHandle> handle;
    {
        std::lock_guard lock(m_mutex);
        handle = std::exchange(m_fileHandle, nullptr);
    }
    closeHandle(handle);
}

kit::Result<kit::FileSystem::HiddenFile> HVTask::renameDownloadPathToTemp(const std::string& target, std::uint64_t run)
{
    auto& files = kit::FileSystem::current();
    auto folder = kit::parentPath(target);
    // The target's folder is made, and found writable, before the first block is fetched.
    if (!folder.empty()) {
        if (auto made = files.createDirectories(folder, 0700); !made) {
            refuseLocalFile(run, made.error().isNoSpace() ? kSpaceMessage : kFolderMessage,
                "cannot make the folder of " + target + ": " + made.error().message);
            return made.error();
        }
    }
    bool namingFailed = false; // and said why, where there was anything to say
    auto created = files.createHiddenFile(folder, kPartialStem, 0600, [&](const std::string& partial) -> kit::Status {
        {
            std::lock_guard lock(m_mutex);
            // The row names the current run's file, never one of a run stopped meanwhile.
            if (!isLiveRunLocked(run)) {
                namingFailed = true;
                return kit::makeError(kit::ErrorKind::Cancelled, "the run was stopped");
            }
            m_info->taskStat->setDst_path(partial);
            m_partialsBeingMade[run] = partial;
        }
        // The row names the file before it exists, so that a crash never leaves a file that no
        // row names; a row that cannot name it makes no file.
        auto stored = storeNow();
        if (!stored) {
            namingFailed = true;
            refuseLocalFile(run, stored.error().isNoSpace() ? kSpaceMessage : kGetFileErrorMessage,
                "the row cannot name the partial file of a download: " + stored.error().message);
            return stored;
        }
        // Stopped while the row was stored: no file. A run stopped after this check, before
        // the file is made, still makes it, and removes it when it finds itself stopped.
        std::lock_guard lock(m_mutex);
        if (!isLiveRunLocked(run)) {
            namingFailed = true;
            return kit::makeError(kit::ErrorKind::Cancelled, "the run was stopped");
        }
        return kit::Status();
    });
    if (!created && !namingFailed) {
        refuseLocalFile(run, created.error().isNoSpace() ? kSpaceMessage : kFolderMessage,
            "cannot create a file beside " + target + ": " + created.error().message);
    }
    return created;
}

bool HVTask::isPartialFileOf(const std::string& partial, const std::string& target)
{
    auto folder = kit::parentPath(partial);
    auto slash = partial.rfind('/');
    auto name = slash == std::string::npos ? std::string_view(partial) : std::string_view(partial).substr(slash + 1);
    return partial != target && folder == kit::parentPath(target) && kit::isFreshHiddenName(name, kPartialStem);
}

bool HVTask::renameTempDownloadPathBack(const std::string& partial, const std::string& target)
{
    if (partial.empty() || target.empty())
        return false;
    // Beside the target, on its file system: one rename, whatever the disk.
    auto renamed = kit::FileSystem::current().rename(partial, target);
    if (!renamed)
        kit::Log::warning("task: cannot give a finished download its name: " + renamed.error().message);
    return bool(renamed);
}

kit::Status HVTask::wirteFileToLocal(const kit::Data& data, std::int64_t fileOffset)
{
    std::shared_ptr<HVTaskFileHandle> handle;
    {
        std::lock_guard lock(m_mutex);
        handle = m_fileHandle;
    }
    auto notOpen = [] { return kit::makeError(kit::ErrorKind::NotFound, "the partial file is not open"); };
    if (!handle)
        return notOpen();
    std::shared_lock lock(handle->mutex);
    if (!handle->file)
        return notOpen();
    return handle->file->writeAt(std::uint64_t(fileOffset), data.view());
}
