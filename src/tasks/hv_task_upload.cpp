// An upload's side of the task: the source's size and blocks, their hashes, the upload region
// and the commit.

#include "tasks/hv_task.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/helpers/string_helpers.h"
#include "core/util/hv_util_hash.h"
#include "core/util/hv_util_paths.h"
#include "core/util/hv_util_sizes.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/media/photo_library.h"
#include "tasks/hv_task_operations.h"
#include "tasks/hv_task_internal.h"
#include "tasks/hv_task_store.h"
#include "tasks/hv_user_session.h"

using namespace hv_task_internal;

// Stores the hash in the block's slot only for the current run. An index outside m_hashArr is
// dropped without notice.
void HVTask::onHashCalculated(std::uint64_t run, std::int64_t index, const std::string& hash)
{
    std::lock_guard lock(m_mutex);
    if (!isCurrentRunLocked(run))
        return;
    if (index >= 0 && std::size_t(index) < m_hashArr.size())
        m_hashArr[std::size_t(index)] = hash;
}

// Counts the partial bytes of a block in flight, both in the task's total and in
// m_totalChunkBytes. When onBlockUploaded later adds the block's full length, it takes that
// partial count back out.
void HVTask::onBlockTransferred(std::uint64_t run, std::int64_t index, std::int64_t length)
{
    {
        std::lock_guard lock(m_mutex);
        auto& bits = m_info->fileBits;
        // A block already marked done adds nothing, so a late report for it does not inflate the
        // total.
        if (bits && index >= 0 && std::size_t(index) < bits->count() && kit::boolValue(bits->objectAt(std::size_t(index))))
            return;
        if (!isCurrentRunLocked(run))
            return;
        auto& stats = *m_info->taskStat;
        stats.setTotal_transferred_bytes(stats.total_transferred_bytes() + length);
        m_totalChunkBytes += length;
        reportProgressLocked();
    }
}

void HVTask::onBlockUploaded(std::uint64_t run, std::int64_t index, const std::string& hash, std::int64_t length,
    const std::shared_ptr<HttpResponse>& response)
{
    {
        std::lock_guard lock(m_mutex);
        if (!isCurrentRunLocked(run))
            return; // see onBlockDownloaded
        if (failedReply(response.get()))
            return;
        auto& bits = m_info->fileBits;
        if (bits && index >= 0 && std::size_t(index) < bits->count() && !kit::boolValue(bits->objectAt(std::size_t(index)))) {
            auto& stats = *m_info->taskStat;
            // For example, with a total of 5000, m_totalChunkBytes of 300 and a block length of
            // 1000, the total becomes 5000 + 1000 - 300 = 5700. The partial reports are replaced
            // by the block's full length.
            stats.setTotal_transferred_bytes(stats.total_transferred_bytes() + length - m_totalChunkBytes);
            m_totalChunkBytes = 0;
            bits->array().set(std::size_t(index), true);
            // A hash that onHashCalculated already recorded is kept; this one fills only an empty
            // slot.
            if (std::size_t(index) < m_hashArr.size() && m_hashArr[std::size_t(index)].empty())
                m_hashArr[std::size_t(index)] = hash;
            saveTask();
            postStatsLocked("task_changed");
        }
    }
    // This runs outside the lock, and also for a block that was already marked done, so every
    // finished block gets a chance to start the commit.
    startCommitWhenReady(run);
}

// The commit starts only when the run is still current, every block is done, and every hash is
// known.
void HVTask::startCommitWhenReady(std::uint64_t run)
{
    {
        std::lock_guard lock(m_mutex);
        if (!isCurrentRunLocked(run) || !isCompletedLocked() || !allHashesKnownLocked())
            return;
    }
    // Two last blocks finishing together must not commit twice.
    if (m_commitStarted.exchange(true))
        return;
    // The source is closed once every block has been sent, before the commit request goes out.
    closeFile();
    commitHash(run);
}

// Copies the block hashes, in block order, and the destination fields while holding the lock. The
// request is then made on the main thread, where the server API is called. A missing rev is sent
// as "".
void HVTask::commitHash(std::uint64_t run)
{
    kit::Array hashes;
    kit::Value path, pathType, from, prefix, parentRev;
    kit::Text serverPath;
    std::int64_t size = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& hash : m_hashArr)
            hashes.append(hash);
        const auto& stats = *m_info->taskStat;
        const auto& param = *m_info->taskParam;
        path = kit::Value(stats.dst_path());
        pathType = requestValue(param.dst_path_type());
        from = requestValue(param.dst_from());
        prefix = requestValue(param.dst_prefix_neid());
        parentRev = kit::Value(stats.rev().value_or(""));
        serverPath = stats.serverPath();
        size = stats.precalc_total_bytes();
    }
    auto self = sharedAs<HVTask>();
    // Everything is captured by value, and `self` keeps the task alive until the reply arrives.
    kit::dispatch::main().async([self, run, hashes, path, pathType, from, prefix, parentRev, serverPath, size] {
        self->getServerApi()->commitWithFileName(path, pathType, from, prefix, size, true, parentRev,
            kit::Value(hashes), serverPath, [self, run](std::shared_ptr<CommitResponse> reply) {
                std::lock_guard lock(self->m_mutex);
                // A reply that lands after a pause or removal belongs to a run that is over: the
                // task stays as the user left it.
                if (!self->isCurrentRunLocked(run))
                    return;
                // A null reply calls onError() without details; a reply carrying an error passes
                // that reply to onError.
                if (!reply || reply->errorInfo) {
                    if (reply)
                        self->onError(*reply);
                    else
                        self->onError();
                    return;
                }
                self->setState(Finished);
                self->postStatsLocked("task_finish");
            });
    });
}

// Returns at once when the server path is already known. Otherwise it asks for the region on the
// main thread and waits at most kLookupTimeLimit. `found` is shared, so a reply that lands after
// the wait has ended still writes into a live object. A timeout, an error or an empty path leaves
// the stored path unchanged, and the answer says whether a path is set now.
bool HVTask::waitForRegion()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_info->taskStat->serverPath())
            return true;
    }
    auto found = std::make_shared<kit::Text>();
    callOnMainAndWait(
        [found](std::function<void()> done) {
            HVUserSession::shareUserSession()->getHVNewServerApi()->regionGet(
                [found, done](std::shared_ptr<RegionResponse> reply) {
                    if (reply && !reply->errorInfo)
                        *found = hv_model::toText(reply->serverPath);
                    done();
                });
        },
        kLookupTimeLimit);
    std::lock_guard lock(m_mutex);
    if (*found && !found->value().empty())
        m_info->taskStat->setServerPath(*found);
    return bool(m_info->taskStat->serverPath());
}

// Fails for a nil path, a failed status, or anything that is not a regular file. Otherwise it
// records the size as precalc_total_bytes.
bool HVTask::getLocalFileSize(const kit::Text& path)
{
    if (!path)
        return false;
    auto status = kit::FileSystem::current().status(*path, true);
    if (!status || !status.value().isRegular())
        return false;
    std::lock_guard lock(m_mutex);
    m_info->taskStat->setPrecalc_total_bytes(std::int64_t(status.value().size));
    return true;
}

// Reads from the first source that applies: the bytes held in memory, then a photo-library asset
// (the path has the library marker but not the camera marker), then the open file handle. A
// negative offset or size, or any short read, answers nullopt.
std::optional<std::string> HVTask::readBlock(std::int64_t offset, std::int64_t size)
{
    std::shared_ptr<HVTaskFileHandle> handle;
    kit::Text source;
    {
        std::lock_guard lock(m_mutex);
        if (offset < 0 || size < 0)
            return std::nullopt;
        if (m_fileData) {
            if (std::uint64_t(offset + size) > m_fileData->size())
                return std::nullopt;
            return std::string(m_fileData->view().substr(std::size_t(offset), std::size_t(size)));
        }
        handle = m_fileHandle;
        source = m_info->taskStat->src_path();
    }
    if (source && source->find(kLibraryMarker) != std::string::npos && source->find(kCameraMarker) == std::string::npos) {
        auto asset = kit::media::PhotoLibrary::lookUpAsset(*source);
        if (!asset || !asset.value())
            return std::nullopt;
        auto bytes = asset.value()->defaultRepresentation().getBytes(std::uint64_t(offset), std::size_t(size));
        if (!bytes || std::int64_t(bytes.value().size()) != size)
            return std::nullopt;
        return std::string(bytes.value().view());
    }
    if (!handle)
        return std::nullopt;
    // A shared lock lets several blocks read the handle at once.
    std::shared_lock lock(handle->mutex);
    if (!handle->file)
        return std::nullopt;
    auto bytes = handle->file->readAt(std::uint64_t(offset), std::size_t(size));
    if (!bytes || std::int64_t(bytes.value().size()) != size)
        return std::nullopt;
    return std::move(bytes.value());
}

// For example, "/a/b.txt" gives "/a/b.txt.lock". A path that already contains ".lock" anywhere is
// returned as it is.
kit::Text HVTask::getUploadEncryptPath() const
{
    std::lock_guard lock(m_mutex);
    auto path = m_info->taskStat->dst_path();
    if (!path)
        return std::nullopt;
    if (path->find(".lock") != std::string::npos)
        return path;
    return *path + ".lock";
}
