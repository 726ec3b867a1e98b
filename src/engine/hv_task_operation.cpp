#include "engine/hv_task_operation.h"

#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "core/util/hv_download_content_check.h"
#include "engine/hv_task_helper.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/log.h"
#include "kit/net/url_error.h"

// Everything the block's steps touch. It holds no program object, only the job, the request in
// flight and a way back to the main thread, so nothing of the program ends on a block queue.
struct HVTaskOperation::State {
    Job job;
    std::shared_ptr<kit::dispatch::Queue> queue;
    std::atomic<bool> cancelled { false };
    int retryTimes { 0 }; // where the replies run; query and send retries together for uploads
    std::optional<kit::Data> uploadData;
    std::string hash;
    std::string uploadId;
    // The block's lock: guards current, and is held around each write into the partial file.
    std::shared_ptr<std::mutex> lock { std::make_shared<std::mutex>() };
    std::shared_ptr<kit::net::Operation> current;
    std::function<void(std::optional<kit::Error>, std::string)> deliver; // posts to the main thread
    std::function<void(std::int64_t)> deliverProgress;

    std::shared_ptr<HVNewSeverApi> api() const
    {
        return HVNewSeverApi::createWithServer(job.server, job.fileServer, job.sessionId);
    }
    void run(std::shared_ptr<kit::net::Operation> operation)
    {
        {
            std::lock_guard guard(*lock);
            current = operation;
        }
        if (cancelled)
            operation->cancel();
        operation->start();
    }
    bool mayRetry(const kit::Error& error)
    {
        if (error.code == 0 || error.code == kit::net::kUrlErrorCancelled || error.code == kit::net::kUrlErrorCannotOpenFile
            || error.code == kit::net::kUrlErrorCannotWriteToFile || retryTimes >= kMaxRetries)
            return false;
        ++retryTimes;
        return true;
    }

    static void download(const std::shared_ptr<State>& self);
    static void upload(const std::shared_ptr<State>& self);
    static void queryHash(const std::shared_ptr<State>& self);
    static void sendBlock(const std::shared_ptr<State>& self);
};

namespace {

// The queues blocks run their steps on. A queue of its own per block would start a thread
// for every block, which for a folder of small files is a thread per file; a few queues made
// once, handed out in turn, keep each block's steps in order all the same (a block takes one
// step at a time) and let the blocks of a transfer run side by side.
constexpr std::size_t kBlockQueues = 8;

std::shared_ptr<kit::dispatch::Queue> blockQueue()
{
    static auto* queues = [] {
        auto* made = new std::vector<std::shared_ptr<kit::dispatch::Queue>>; // lives until exit
        for (std::size_t i = 0; i < kBlockQueues; ++i)
            made->push_back(kit::dispatch::serial("block " + std::to_string(i)));
        return made;
    }();
    static std::atomic<std::size_t> next { 0 };
    return (*queues)[next++ % kBlockQueues];
}

std::atomic<double> g_stallWindow { HVTaskOperation::kDefaultStallLimit.window };
std::atomic<std::int64_t> g_stallMinimumBytes { HVTaskOperation::kDefaultStallLimit.minimumBytes };

kit::Error statusError(int status)
{
    return kit::makeError(status, "the server answered " + std::to_string(status), "http");
}

std::shared_ptr<kit::net::Operation> blockOperation(kit::net::Request request)
{
    auto limit = HVTaskOperation::stallLimit();
    request.stallWindow = limit.window;
    request.stallMinimumBytes = limit.minimumBytes;
    return kit::net::Operation::create(std::move(request));
}

}

HVTaskOperation::StallLimit HVTaskOperation::stallLimit()
{
    return { g_stallWindow.load(), g_stallMinimumBytes.load() };
}

void HVTaskOperation::setStallLimit(StallLimit limit)
{
    g_stallWindow.store(limit.window);
    g_stallMinimumBytes.store(limit.minimumBytes);
}

void HVTaskOperation::State::download(const std::shared_ptr<State>& self)
{
    if (self->cancelled)
        return;
    const Job& job = self->job;
    // A retry writes the block again: the content check must not keep what it took of the
    // bytes an earlier attempt wrote.
    if (job.contentCheck)
        job.contentCheck->blockStarting(job.index);
    auto request = self->api()->getdownloadFileRequest(job.path, job.rev, job.from, job.pathType, job.prefixNeid,
        job.neid, job.offset, job.blockSize);
    auto operation = blockOperation(std::move(request));
    // A download's reply needs no disk (the bytes are in the partial file by then): it is
    // handled on the main thread, where its end goes anyway, one thread hop fewer per block.
    operation->setCompletionQueue(nullptr);
    kit::net::DownloadFile file { job.partialPath, job.offset, false };
    file.writeLock = self->lock;
    // Only the range asked for is block data: a whole-file answer is accepted only when the
    // block is the whole file, and a body of another length is refused before it is written.
    file.acceptedStatuses = { 206 };
    if (job.offset == 0 && job.length == job.fileSize)
        file.acceptedStatuses.push_back(200);
    file.requiredLength = job.length;
    if (job.contentCheck) {
        file.onWritten = [check = job.contentCheck](std::int64_t offset, std::string_view bytes) {
            check->written(offset, bytes);
        };
    }
    operation->setDownloadFile(file);
    operation->setCompletion(
        [self](kit::net::Operation& done) {
            if (done.bytesWrittenToFile() == self->job.length)
                return self->deliver(std::nullopt, {});
            auto error = kit::makeError(kit::net::kUrlErrorBadServerResponse, "the block arrived short", kit::net::kUrlErrorDomain);
            if (self->mayRetry(error))
                return download(self);
            self->deliver(error, {});
        },
        [self](kit::net::Operation& done, const kit::Error& error) {
            int status = done.response() ? done.response()->statusCode : 0;
            kit::Log::warning("download error :" + error.message);
            if (status == kNotFound && !self->job.rev.empty()) {
                // The pinned revision is gone: blocks of another one must never join the file.
                return self->deliver(kit::makeError(kit::ErrorKind::NotFound, status,
                                         "this version of the file is no longer on the server (it changed or was removed); download it again",
                                         kRevisionGoneDomain),
                    {});
            }
            if (status == kNotFound)
                return self->deliver(statusError(status), {});
            auto failure = status ? statusError(status) : error;
            if (status >= 500)
                failure.code = kit::net::kUrlErrorBadServerResponse; // a server fault may pass: retry it
            if (self->mayRetry(failure))
                return download(self);
            self->deliver(status ? statusError(status) : error, {});
        });
    self->run(operation);
}

void HVTaskOperation::State::upload(const std::shared_ptr<State>& self)
{
    if (self->cancelled)
        return;
    self->uploadData = HVTaskHelper::getLocalFileData(self->job.localPath, self->job.offset, self->job.length);
    if (!self->uploadData || std::int64_t(self->uploadData->size()) != self->job.length)
        return self->deliver(kit::makeError(kit::net::kUrlErrorCannotOpenFile, "cannot read the block", kit::net::kUrlErrorDomain), {});
    self->hash = kit::crypto::sha256Hex(self->uploadData->view());
    queryHash(self);
}

void HVTaskOperation::State::queryHash(const std::shared_ptr<State>& self)
{
    if (self->cancelled)
        return;
    auto operation = blockOperation(self->api()->getQueryHashRequest(self->hash, self->job.fileServer));
    operation->setCompletionQueue(self->queue);
    auto failed = [self](const kit::Error& error) {
        kit::Log::warning("query hash error :" + error.message);
        if (self->mayRetry(error))
            return queryHash(self);
        self->deliver(error, self->hash);
    };
    operation->setCompletion(
        [self, failed](kit::net::Operation& done) {
            const kit::Value& body = done.responseJson();
            const kit::Value& needed = body["needed_block"];
            if (needed.array() && needed.array()->empty()) {
                self->deliverProgress(self->job.length);
                self->uploadData.reset();
                return self->deliver(std::nullopt, self->hash);
            }
            auto* uploadId = body["upload_id"].text();
            if (!uploadId || uploadId->empty())
                return failed(kit::makeError(kit::net::kUrlErrorBadServerResponse, "the hash query gave no upload id", kit::net::kUrlErrorDomain));
            self->uploadId = *uploadId;
            sendBlock(self);
        },
        [failed](kit::net::Operation& done, const kit::Error& error) {
            int status = done.response() ? done.response()->statusCode : 0;
            failed(status ? kit::makeError(kit::net::kUrlErrorBadServerResponse, error.message, kit::net::kUrlErrorDomain) : error);
        });
    self->run(operation);
}

void HVTaskOperation::State::sendBlock(const std::shared_ptr<State>& self)
{
    if (self->cancelled)
        return;
    auto request = self->api()->getUploadDataRequest(self->uploadId, self->hash, self->uploadData, self->job.fileServer);
    if (!request)
        return self->deliver(kit::makeError(kit::net::kUrlErrorBadServerResponse, "no block request", kit::net::kUrlErrorDomain), self->hash);
    auto operation = blockOperation(std::move(*request));
    // Its progress and its reply go where they are reported: the main thread, one hop fewer
    // each. Only a retry builds the request (copies the block) there.
    operation->setCompletionQueue(nullptr);
    auto sent = std::make_shared<std::int64_t>(0);
    operation->setOnUploadProgress([self, sent](std::int64_t bytes, std::int64_t, std::int64_t) {
        *sent += bytes;
        self->deliverProgress(bytes);
    });
    operation->setCompletion(
        [self](kit::net::Operation&) {
            self->uploadData.reset();
            self->deliver(std::nullopt, self->hash);
        },
        // A refused block (any status outside 2xx) is not sent: it is tried again like a lost
        // connection. The bytes it reported are taken back.
        [self, sent](kit::net::Operation& done, const kit::Error& error) {
            if (*sent)
                self->deliverProgress(-*sent);
            int status = done.response() ? done.response()->statusCode : 0;
            auto failure = status ? kit::makeError(kit::net::kUrlErrorBadServerResponse, error.message, kit::net::kUrlErrorDomain) : error;
            kit::Log::warning("upload error :" + error.message);
            if (self->mayRetry(failure))
                return sendBlock(self);
            self->deliver(failure, self->hash);
        });
    self->run(operation);
}

std::shared_ptr<HVTaskOperation> HVTaskOperation::create(Job job)
{
    return std::make_shared<HVTaskOperation>(Passkey {}, std::move(job));
}

HVTaskOperation::HVTaskOperation(Passkey, Job job)
    : m_state(std::make_shared<State>())
{
    m_state->job = std::move(job);
}

HVTaskOperation::~HVTaskOperation()
{
    cancelTask();
}

std::size_t HVTaskOperation::index() const
{
    return m_state->job.index;
}

bool HVTaskOperation::isCancelState() const
{
    return m_state->cancelled;
}

void HVTaskOperation::start()
{
    std::weak_ptr<HVTaskOperation> weak = weak_from_this();
    std::weak_ptr<State> weakState = m_state;
    m_state->deliver = [weak, weakState](std::optional<kit::Error> error, std::string hash) {
        kit::dispatch::main().async([weak, error = std::move(error), hash = std::move(hash)] {
            if (auto self = weak.lock())
                self->finished(error, hash);
        });
    };
    m_state->deliverProgress = [weak](std::int64_t bytes) {
        kit::dispatch::main().async([weak, bytes] {
            auto self = weak.lock();
            if (self && !self->isCancelState() && self->m_progress)
                self->m_progress(self->index(), bytes);
        });
    };
    auto state = m_state;
    // A download touches no disk itself: its first request leaves from here at once, and its
    // reply and any retry come back to the main thread. An upload reads and hashes its block
    // first, so it runs on the block's queue up to sending the block.
    if (state->job.direction != HVTransferDirectionUpload)
        return State::download(state);
    // Only uploads use the block queues: a process that only downloads never starts them.
    m_state->queue = blockQueue();
    m_state->queue->async([state] { State::upload(state); });
}

void HVTaskOperation::cancelTask()
{
    // Under the block's lock: a write in progress ends first, and none begins after the cancel.
    std::lock_guard guard(*m_state->lock);
    m_state->cancelled = true;
    if (m_state->current)
        m_state->current->cancel();
}

void HVTaskOperation::finished(const std::optional<kit::Error>& error, const std::string& hash)
{
    if (isCancelState() || !m_completion)
        return;
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    completion(error, index(), hash);
}
