/*
 * Runs one transfer task's blocks as HVTaskOperation objects, at most maxBlockCount at a time.
 * start() resets the run's state, lists the outstanding blocks and launches the first few. Each
 * block's end, in blockFinished, marks it done, recomputes the totals, reports the record and
 * starts the next block. Once no block is outstanding, a download moves its partial file into
 * place off the main thread (finishDownload), and an upload commits its block hashes (commitHash,
 * then commitRefused or commitAnswered). m_generation rises on every start and pause, so replies
 * captured under an older value are dropped; fail() records the error, pauses and calls m_onEnded.
 */
#include "engine/hv_task_operation_queue.h"

#include <algorithm>

#include "api/endpoints/hv_new_sever_api.h"
#include "core/util/hv_download_content_check.h"
#include "core/util/hv_util_hash.h"
#include "engine/hv_session_manager.h"
#include "engine/hv_task_helper.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "store/engine_config.h"

namespace {

// The content check's view of the record's block map.
HVDownloadContentCheck::BlocksDone blocksDoneIn(const std::shared_ptr<HVTaskInfo>& record)
{
    // The lambda keeps the record alive through its shared_ptr, and each query reads the block map
    // under the engine lock (blocksDone), so the content check may call it from any thread.
    return [record](std::size_t first, std::size_t last) { return HVTaskHelper::blocksDone(*record, first, last); };
}

}

std::shared_ptr<HVTaskOperationQueue> HVTaskOperationQueue::initTaskOperationQueue(
    std::shared_ptr<HVTaskInfo> record, std::shared_ptr<NetworkParam> networkParam)
{
    return std::make_shared<HVTaskOperationQueue>(Passkey {}, std::move(record), std::move(networkParam));
}

HVTaskOperationQueue::HVTaskOperationQueue(Passkey, std::shared_ptr<HVTaskInfo> record, std::shared_ptr<NetworkParam> networkParam)
    : m_taskInfo(std::move(record))
    , m_networkParam(std::move(networkParam))
    , m_maxConcurrenceCount(std::max<std::int64_t>(1, EngineConfig::enginConfig()->maxBlockCount()))
{
}

HVTaskOperationQueue::~HVTaskOperationQueue()
{
    // The blocks' handlers hold only a weak pointer to this queue, and the cancel also stops any
    // further writes into the partial file.
    for (auto& operation : m_running)
        operation->cancelTask();
}

void HVTaskOperationQueue::start()
{
    // Raising the generation makes every completion or progress handler from an earlier run fail
    // its generation check. Clearing m_running drops this queue's hold on earlier blocks, and an
    // operation's destructor cancels it.
    ++m_generation;
    m_running.clear();
    m_inFlight.clear();
    m_sentReported.clear();
    m_finishing = false;
    m_commitRetryTimes = 0;
    m_lastError.reset();
    // The size-0 file's single block (offline direction) is marked done here, so the outstanding
    // list is empty and start() goes straight to finishDownload.
    if (m_taskInfo->direction != HVTransferDirectionUpload && m_taskInfo->fileSize == 0 && m_taskInfo->fileBits) {
        // An empty file has no bytes to ask for (a range of it would be refused).
        for (std::size_t i = 0; i < m_taskInfo->fileBits->count(); ++i)
            HVTaskHelper::setBlockFinishState(*m_taskInfo, i, false);
    }
    m_contentCheck.reset();
    // A content check is made only when the listing supplied a hash; without one, finishDownload
    // passes no hash callback and the rename checks only the size.
    if (m_taskInfo->direction != HVTransferDirectionUpload && m_taskInfo->fileHash && !m_taskInfo->fileHash->empty()) {
        m_contentCheck = HVDownloadContentCheck::create(
            HVTaskHelper::partialFilePath(m_taskInfo->downloadPath.value_or("")), m_taskInfo->fileSize, m_taskInfo->block_size);
        // Blocks done in an earlier run are only in the partial file: their parts are read now,
        // while this run's blocks arrive.
        m_contentCheck->settleDoneParts(blocksDoneIn(m_taskInfo));
    }
    auto outstanding = HVTaskHelper::outstandingBlocks(*m_taskInfo);
    m_waiting.assign(outstanding.begin(), outstanding.end());
    std::size_t count = m_taskInfo->fileBits ? m_taskInfo->fileBits->count() : 0;
    // The hash list is kept while its length still matches the block count, so a restart of this
    // same queue keeps the hashes of blocks that finished before the pause.
    if (m_taskInfo->direction == HVTransferDirectionUpload && m_fileHashes.size() != count)
        m_fileHashes.assign(count, "");
    m_queueTaskState = kRunning;
    m_taskInfo->task_state = HVTaskStateTransferring;
    HVEngineSeams::setIsTaskRunning(true);
    updateTotal();
    // The fileBits test keeps a record with no block map from being finished here.
    if (m_waiting.empty() && m_taskInfo->fileBits) {
        // Nothing left to move (an empty file, or every block already done): end at once.
        if (m_taskInfo->direction == HVTransferDirectionUpload)
            commitHash();
        else
            finishDownload();
        return;
    }
    // Each call starts at most one block; startNextTask stops early when the waiting list runs
    // out.
    for (std::int64_t i = 0; i < m_maxConcurrenceCount; ++i)
        startNextTask();
}

HVTaskOperation::Job HVTaskOperationQueue::jobFor(std::size_t index) const
{
    const HVTaskInfo& record = *m_taskInfo;
    HVTaskOperation::Job job;
    job.direction = record.direction;
    job.index = index;
    // For example, index 2 with a block_size of 4194304 gives offset 8388608; blockLength shortens
    // only the last block.
    job.offset = std::int64_t(index) * record.block_size;
    job.length = HVTaskHelper::blockLength(record, index);
    job.blockSize = record.block_size;
    job.fileSize = record.fileSize;
    job.path = record.path.value_or("");
    job.rev = record.rev.value_or("");
    job.from = record.from.value_or("");
    job.pathType = record.path_type.value_or("");
    job.prefixNeid = record.prefix_neid.value_or("");
    job.neid = record.neid.value_or("");
    job.partialPath = HVTaskHelper::partialFilePath(record.downloadPath.value_or(""));
    // Every block of a run shares the one content check, which is reset to null on pause.
    job.contentCheck = m_contentCheck;
    job.localPath = record.localPath.value_or("");
    if (m_networkParam) {
        job.server = m_networkParam->server().value_or("");
        job.fileServer = m_networkParam->fileServer().value_or("");
        job.sessionId = m_networkParam->sessionId().value_or("");
    }
    return job;
}

void HVTaskOperationQueue::startNextTask()
{
    // This guard also makes the calls after a pause, or after the last waiting block has started,
    // do nothing.
    if (std::int64_t(m_running.size()) >= m_maxConcurrenceCount || m_queueTaskState != kRunning || m_waiting.empty())
        return;
    std::size_t index = m_waiting.front();
    m_waiting.pop_front();
    auto operation = HVTaskOperation::create(jobFor(index));
    std::weak_ptr<HVTaskOperationQueue> weak = weak_from_this();
    // The generation is captured now, so a block started in one run can never report into a later
    // run.
    auto generation = m_generation;
    operation->setCompletionHandler([weak, generation](const std::optional<kit::Error>& error, std::size_t block, const std::string& hash) {
        auto self = weak.lock();
        if (self && self->m_generation == generation)
            self->blockFinished(error, block, hash);
    });
    operation->setProgressHandler([weak, generation](std::size_t block, std::int64_t bytes) {
        auto self = weak.lock();
        if (self && self->m_generation == generation)
            self->uploadProgressChanged(block, bytes);
    });
    m_running.push_back(operation);
    operation->start();
}

void HVTaskOperationQueue::blockFinished(const std::optional<kit::Error>& error, std::size_t index, const std::string& hash)
{
    // A paused queue has already cancelled and cleared its blocks, so a late report is ignored
    // here as well as by the generation check.
    if (m_queueTaskState == kPaused)
        return;
    // Blocks are matched by index, which is unique within a run because each index is taken from
    // m_waiting only once.
    std::erase_if(m_running, [index](const auto& operation) { return operation->index() == index; });
    m_inFlight.erase(index);
    if (error) {
        fail(*error);
        return;
    }
    // The total first, so that the state worked out from it counts this block (the first
    // block's report says transferring, not waiting).
    HVTaskHelper::markBlockDone(*m_taskInfo, index);
    if (m_contentCheck)
        m_contentCheck->blockDone(index, blocksDoneIn(m_taskInfo));
    // The hash is stored at the block's own index, so the committed list stays in file order
    // whatever order the blocks finish in.
    if (m_taskInfo->direction == HVTransferDirectionUpload && index < m_fileHashes.size())
        m_fileHashes[index] = hash;
    updateTotal();
    HVTaskHelper::getTransferState(*m_taskInfo);
    bool allDone = HVTaskHelper::outstandingBlocks(*m_taskInfo).empty();
    // getTransferState marks a download with nothing outstanding as finished (5). It is held at
    // transferring until the rename or commit actually succeeds.
    if (allDone && m_taskInfo->task_state != HVTaskStateTransferring)
        m_taskInfo->task_state = HVTaskStateTransferring; // finished only once the file is in place
    // A report carries the bytes of the step just moved: here the whole block. An upload
    // block's bytes were reported as they went, so its end adds nothing more.
    m_taskInfo->currentTransferbytes = m_taskInfo->direction == HVTransferDirectionUpload && m_sentReported.erase(index)
        ? 0
        : HVTaskHelper::blockLength(*m_taskInfo, index);
    // The report goes out before the commit or rename starts, so the caller sees the full byte
    // count first.
    report();
    if (allDone) {
        if (m_taskInfo->direction == HVTransferDirectionUpload)
            commitHash();
        else
            finishDownload();
        return;
    }
    startNextTask();
}

void HVTaskOperationQueue::uploadProgressChanged(std::size_t index, std::int64_t bytes)
{
    if (m_queueTaskState == kPaused)
        return;
    // A missing entry starts at 0. The sum is clamped between 0 and the block's length: if a
    // 100-byte block reports 60 sent and its send then fails, the −60 brings it back to 0.
    auto before = m_inFlight[index];
    m_inFlight[index] = std::clamp<std::int64_t>(before + bytes, 0, HVTaskHelper::blockLength(*m_taskInfo, index));
    // Only positive steps mark the block, so blockFinished adds no bytes of its own for a block
    // whose send was already reported.
    if (bytes > 0)
        m_sentReported.insert(index);
    updateTotal();
    HVTaskHelper::getTransferState(*m_taskInfo);
    // A negative step, where sent bytes are taken back, is reported as 0 bytes moved, never as a
    // negative amount.
    m_taskInfo->currentTransferbytes = std::max<std::int64_t>(0, m_inFlight[index] - before);
    report();
}

void HVTaskOperationQueue::updateTotal()
{
    // Done blocks are counted exactly, plus the partial bytes of blocks in flight. The sum is
    // capped at fileSize so it cannot exceed the file.
    std::int64_t total = HVTaskHelper::doneBytes(*m_taskInfo);
    for (auto& [index, bytes] : m_inFlight)
        total += bytes;
    m_taskInfo->total_transferred_bytes = std::min(total, m_taskInfo->fileSize);
}

void HVTaskOperationQueue::report()
{
    if (m_operationFinish)
        m_operationFinish(m_taskInfo);
}

void HVTaskOperationQueue::fail(const kit::Error& error)
{
    m_lastError = error;
    // A revision that has gone discards the block map, revision, hash and partial file, so the
    // next start fetches the file afresh instead of resuming onto other content.
    if (error.domain == HVTaskOperation::kRevisionGoneDomain)
        startOver();
    // Passing failed=true sets the record's state to failed. pause() below keeps that state rather
    // than overwriting it with paused.
    HVTaskHelper::setBlockFinishState(*m_taskInfo, 0, true);
    m_taskInfo->currentTransferbytes = 0;
    report();
    pause();
    if (m_onEnded)
        m_onEnded();
}

void HVTaskOperationQueue::pause()
{
    m_queueTaskState = kPaused;
    // Raising the generation also drops a rename or commit answer that is still on its way back.
    ++m_generation;
    HVEngineSeams::setIsTaskRunning(false);
    if (m_taskInfo->task_state != HVTaskStateFailed && m_taskInfo->task_state != HVTaskStateFinished)
        m_taskInfo->task_state = HVTaskStatePaused;
    m_waiting.clear();
    for (auto& operation : m_running)
        operation->cancelTask();
    m_running.clear();
    // The next start builds a new content check, which reads the blocks already done from the
    // partial file.
    m_contentCheck.reset();
    m_inFlight.clear();
    m_sentReported.clear();
    updateTotal();
}

void HVTaskOperationQueue::startOver()
{
    // Nothing of this run can be kept: the next start learns the size and revision anew and
    // fetches every block into a new partial file.
    m_taskInfo->fileBits.reset();
    m_taskInfo->rev.reset();
    m_taskInfo->fileHash.reset(); // the hash the listing gave is of the revision given up
    m_taskInfo->total_transferred_bytes = 0;
    if (auto target = m_taskInfo->downloadPath; target && !target->empty())
        (void)kit::FileSystem::current().remove(HVTaskHelper::partialFilePath(*target));
}

void HVTaskOperationQueue::finishDownload()
{
    // m_finishing makes the rename run at most once per start; start() clears it.
    if (m_finishing)
        return;
    m_finishing = true;
    std::weak_ptr<HVTaskOperationQueue> weak = weak_from_this();
    auto generation = m_generation;
    std::string target = m_taskInfo->downloadPath.value_or("");
    std::int64_t fileSize = m_taskInfo->fileSize;
    kit::Text hash = m_taskInfo->fileHash;
    auto check = m_contentCheck;
    // The check and the rename touch the disk: off the main thread, then back.
    kit::dispatch::global().async([weak, generation, target, fileSize, hash, check] {
        // The content hash of the partial file was worked out as its blocks landed.
        auto renamed = HVTaskHelper::downloadFinishRename(target, fileSize, hash, check ? [&check] { return check->fileHash(); } : HVTaskHelper::PartialHash());
        std::optional<kit::Error> error;
        if (!renamed)
            error = renamed.error();
        kit::dispatch::main().async([weak, generation, error] {
            auto self = weak.lock();
            // The answer is dropped if the queue was paused or restarted, or has gone away, while
            // the rename ran.
            if (!self || self->m_generation != generation || self->m_queueTaskState != kRunning)
                return;
            // An InvalidData error means the partial file is short or has other content. Its
            // blocks cannot be kept, so startOver clears them before the task fails.
            if (error && error->kind == kit::ErrorKind::InvalidData) {
                // The blocks on disk are not the file (short, or another content): start over.
                self->startOver();
                return self->fail(*error);
            }
            if (error)
                return self->fail(*error);
            // Only here, with the file in place, does a download reach the finished state.
            self->m_taskInfo->task_state = HVTaskStateFinished;
            self->m_taskInfo->currentTransferbytes = 0;
            HVEngineSeams::setIsTaskRunning(false);
            self->updateTotal();
            self->report();
            if (self->m_onEnded)
                self->m_onEnded();
        });
    });
}

void HVTaskOperationQueue::commitHash()
{
    m_finishing = true;
    const HVTaskInfo& record = *m_taskInfo;
    kit::Array hashes;
    // The hashes are sent in block order; the list is indexed by block number.
    for (auto& hash : m_fileHashes)
        hashes.append(hash);
    kit::Text server = m_networkParam ? m_networkParam->server() : std::nullopt;
    kit::Text fileServer = m_networkParam ? m_networkParam->fileServer() : std::nullopt;
    kit::Text session = m_networkParam ? m_networkParam->sessionId() : std::nullopt;
    auto api = HVNewSeverApi::createWithServer(server, fileServer, session.value_or(""));
    auto request = api->getCommitReuest(record.path, record.path_type, record.from, record.prefix_neid, record.fileSize,
        record.overwrite != 0, record.rev, kit::Value(std::move(hashes)), fileServer);
    std::weak_ptr<HVTaskOperationQueue> weak = weak_from_this();
    auto generation = m_generation;
    HVSessionManager::sessionManagerInstance().send(std::move(request), [weak, generation](kit::net::Operation& done) {
        // A commit counts only when the server says so: a 2xx reply carrying the new metadata.
        int status = done.response() ? done.response()->statusCode : 0;
        const kit::Value& metadata = done.responseJson()["metadata"];
        // A 2xx status without a metadata dictionary counts as a failure, and is retried like one.
        bool succeeded = status >= 200 && status < 300 && metadata.isDict();
        std::string error = done.error() ? done.error()->message : "the server answered " + std::to_string(status);
        // The server's own message, when it has one, replaces the transport or status text.
        if (auto message = done.responseJson()["message"].text(); message && !message->empty())
            error = *message;
        kit::dispatch::main().async([weak, generation, succeeded, metadata, error, status] {
            auto self = weak.lock();
            if (!self || self->m_generation != generation || self->m_queueTaskState != kRunning)
                return;
            // A conflict is not retried: commitRefused checks whether the content already at the
            // path is this file.
            if (status == kConflict)
                return self->commitRefused(error);
            self->commitAnswered(succeeded, metadata, error);
        });
    });
}

void HVTaskOperationQueue::commitRefused(const std::string& message)
{
    // Something is at the path already. When it is this very content (an earlier commit of
    // ours went through and only its reply was lost), the upload is done. Anything else fails
    // the task once, with the server's words: asking again would be refused again.
    const HVTaskInfo& record = *m_taskInfo;
    kit::Text server = m_networkParam ? m_networkParam->server() : std::nullopt;
    kit::Text fileServer = m_networkParam ? m_networkParam->fileServer() : std::nullopt;
    kit::Text session = m_networkParam ? m_networkParam->sessionId() : std::nullopt;
    auto api = HVNewSeverApi::createWithServer(server, fileServer, session.value_or(""));
    auto request = api->getmetaDataRequest(record.path_type, record.path, false, "file", record.from, record.prefix_neid,
        kit::Value(), false, false, 1, "0");
    std::string localPath = record.localPath.value_or("");
    std::int64_t fileSize = record.fileSize;
    std::weak_ptr<HVTaskOperationQueue> weak = weak_from_this();
    auto generation = m_generation;
    HVSessionManager::sessionManagerInstance().send(std::move(request),
        [weak, generation, message, localPath, fileSize](kit::net::Operation& done) {
            int status = done.response() ? done.response()->statusCode : 0;
            // Only a 2xx reply is used; any other leaves found empty, which can never count as the
            // same file.
            kit::Value found = status >= 200 && status < 300 ? done.responseJson() : kit::Value();
            // Hashing the local file reads all of it: off the session's queue and the main thread.
            kit::dispatch::global().async([weak, generation, message, localPath, fileSize, found] {
                bool same = false;
                // The size must match and the entry must not be a folder before the local file is
                // hashed. A photo-library asset is never judged the same, since it is not hashed
                // here.
                if (found.isDict() && found["bytes"].integerOr(-1) == fileSize && !found["is_dir"].boolOr(false)) {
                    auto theirs = found["hash"].optionalText();
                    same = theirs && !theirs->empty() && !HVTaskHelper::isPhotoAsset(localPath)
                        && HVUtil::createFileHash(HVTaskHelper::withoutCameraPrefix(localPath)) == theirs;
                }
                kit::dispatch::main().async([weak, generation, message, found, same] {
                    auto self = weak.lock();
                    if (!self || self->m_generation != generation || self->m_queueTaskState != kRunning)
                        return;
                    if (same)
                        return self->commitAnswered(true, found, {});
                    kit::Log::warning("commit refused: " + message);
                    self->fail(kit::makeError(kConflict, message, "commit"));
                });
            });
        });
}

void HVTaskOperationQueue::commitAnswered(bool succeeded, const kit::Value& metadata, const std::string& error)
{
    if (!succeeded) {
        kit::Log::warning("commit error :" + error);
        // Each failed answer sends the commit again until m_commitRetryTimes reaches
        // kMaxCommitAttempts; start() sets the count back to 0.
        if (++m_commitRetryTimes >= kMaxCommitAttempts)
            return fail(kit::makeError(-1, error, "commit"));
        return commitHash();
    }
    // The record takes the server's hash and revision of the committed file, replacing the values
    // it had before the upload.
    m_taskInfo->fileHash = metadata["hash"].optionalText();
    m_taskInfo->rev = metadata["rev"].optionalText();
    // The ids may come back as text or as a number; a number is stored as its decimal text.
    if (auto neid = metadata["neid"]; neid.hasValue())
        m_taskInfo->neid = neid.text() ? *neid.text() : std::to_string(neid.integerOr(0));
    if (auto prefix = metadata["prefix_neid"]; prefix.hasValue())
        m_taskInfo->prefix_neid = prefix.text() ? *prefix.text() : std::to_string(prefix.integerOr(0));
    m_taskInfo->task_state = HVTaskStateFinished;
    // Clearing the hashes forces the next start of this queue to size a fresh list.
    m_fileHashes.clear();
    m_waiting.clear();
    m_running.clear();
    updateTotal();
    report();
    if (m_onEnded)
        m_onEnded();
}
