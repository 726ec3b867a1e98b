#include "tasks/hv_task_operations.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_http_client.h"
#include "api/records/error_info.h"
#include "core/util/hv_util_paths.h"
#include "core/util/hv_util_text.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/dispatch.h"
#include "kit/net/operation.h"
#include "kit/net/url_error.h"
#include "tasks/hv_task.h"

namespace {

// The longest an operation waits for one exchange: the request's own time-out and a margin.
constexpr double kExchangeTimeLimit = 70;

// One request made on the main thread and waited for on the operation's thread.
struct Exchange {
    std::mutex mutex; // guards reply, client and successPath
    std::shared_ptr<HttpResponse> reply;
    std::shared_ptr<HVHttpClient> client;
    bool successPath { false };
    std::atomic<bool> done { false };
    kit::dispatch::Semaphore signal;

    void finish(std::shared_ptr<HttpResponse> answer, bool success)
    {
        {
            std::lock_guard lock(mutex);
            reply = std::move(answer);
            successPath = success;
        }
        done = true;
        signal.signal();
    }
    void cancelRequest()
    {
        std::shared_ptr<HVHttpClient> running;
        {
            std::lock_guard lock(mutex);
            running = client;
        }
        if (running)
            running->cancel();
    }
};

// Waits until the exchange has finished. False when the operation was cancelled first; a
// request still in flight is cancelled then. An exchange that outlasts its bound answers a
// time-out.
bool waitFor(const TaskOperation& operation, Exchange& exchange)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kExchangeTimeLimit);
    while (!exchange.done) {
        if (operation.isCancelled()) {
            exchange.cancelRequest();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            exchange.cancelRequest();
            auto reply = HttpResponse::create();
            reply->errorInfo = ErrorInfo::errorInfoWithTransportError(kit::net::urlError(kit::net::kUrlErrorTimedOut));
            exchange.finish(reply, false);
            break;
        }
        exchange.signal.wait(0.05);
    }
    return !operation.isCancelled();
}

// Where finished block downloads drop their hooks: never the main queue.
std::shared_ptr<kit::dispatch::Queue> completionQueue()
{
    static const auto queue = kit::dispatch::serial("tasks.block-downloads");
    return queue;
}

std::shared_ptr<HttpResponse> engineError(const char* code, const char* message)
{
    auto reply = HttpResponse::create();
    reply->errorInfo = ErrorInfo::errorInfoWithType(std::string("error"), std::string(code), std::string(message));
    return reply;
}

}

std::shared_ptr<HVTaskActionOperation> HVTaskActionOperation::create(const std::shared_ptr<HVTask>& task, int action)
{
    return std::make_shared<HVTaskActionOperation>(task, action);
}

void HVTaskActionOperation::main()
{
    if (auto task = m_task.lock()) {
        if (m_action == 0)
            task->run();
        else if (m_action == 1)
            task->pause(HVTask::kPauseByUser);
    }
    if (afterMain)
        afterMain();
}

std::shared_ptr<HVTaskRunOperation> HVTaskRunOperation::create(const std::shared_ptr<HVTask>& task, std::uint64_t run)
{
    return std::make_shared<HVTaskRunOperation>(task, run);
}

void HVTaskRunOperation::main()
{
    if (auto task = m_task.lock())
        task->doRun(m_run);
}

std::shared_ptr<HVDownloadFileBlockInfo> HVDownloadFileBlockInfo::create(kit::Text path, kit::Text rev,
    std::int64_t fileSize, std::int64_t blockSize, kit::Text path_type, kit::Text from, kit::Text prefix_neid)
{
    auto info = std::make_shared<HVDownloadFileBlockInfo>();
    info->path = std::move(path);
    info->rev = std::move(rev);
    info->fileSize = fileSize;
    info->blockSize = blockSize;
    info->path_type = std::move(path_type);
    info->from = std::move(from);
    info->prefix_neid = std::move(prefix_neid);
    return info;
}

std::shared_ptr<HVUploadFileInfo> HVUploadFileInfo::create(std::int64_t fileSize, std::int64_t blockSize)
{
    auto info = std::make_shared<HVUploadFileInfo>();
    info->fileSize = fileSize;
    info->blockSize = blockSize;
    return info;
}

HVBlockGeometry HVBlockGeometry::of(std::int64_t index, std::int64_t blockSize, std::int64_t fileSize)
{
    HVBlockGeometry geometry;
    geometry.offset = index * blockSize;
    geometry.length = blockSize < fileSize - geometry.offset ? blockSize : fileSize - geometry.offset;
    return geometry;
}

std::shared_ptr<HVTaskDownloadBlockOperation> HVTaskDownloadBlockOperation::create(const std::shared_ptr<HVTask>& task,
    std::shared_ptr<HVDownloadFileBlockInfo> fileBlockInfo, std::int64_t index)
{
    return std::make_shared<HVTaskDownloadBlockOperation>(task, std::move(fileBlockInfo), index);
}

void HVTaskDownloadBlockOperation::main()
{
    auto block = HVBlockGeometry::of(m_index, m_fileBlockInfo->blockSize, m_fileBlockInfo->fileSize);
    std::shared_ptr<ErrorInfo> error;
    kit::Status written;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        auto task = m_task.lock();
        if (!task)
            return;
        auto api = task->getServerApi();
        task.reset();
        bool retryable = false;
        written = {};
        error = fetchOnce(api, block.offset, block.length, retryable, written);
        if (isCancelled())
            return;
        if (!error || !retryable || attempt == kAttempts)
            break;
    }
    auto task = m_task.lock();
    if (!task)
        return;
    auto run = m_fileBlockInfo->run;
    if (!written || !error) {
        task->onBlockStored(run, m_index, block.length, written);
    } else {
        auto reply = GetFileResponse::create();
        reply->errorInfo = error;
        task->onBlockDownloaded(run, m_index, reply);
    }
    task->queueDownloadBlocks(run);
}

std::shared_ptr<kit::net::Operation> HVTaskDownloadBlockOperation::makeRequest(const HVNewSeverApi& api,
    std::int64_t offset, std::int64_t length) const
{
    const auto& info = *m_fileBlockInfo;
    // The range's parameters beyond the path only go with a revision, as they always have.
    bool withRev = !HVUtil::IsEmpty(kit::Value(info.rev));
    auto optional = [withRev](const kit::Text& text) { return withRev ? kit::Value(text) : kit::Value(); };
    auto request = api.getdownloadFileRequest(kit::Value(info.path), kit::Value(info.rev), optional(info.from),
        optional(info.path_type), optional(info.prefix_neid), kit::Value(), offset, length);
    auto operation = kit::net::Operation::create(std::move(request));
    // Its end is waited for here; the completion has nothing to do and stays off the main queue.
    operation->setCompletionQueue(completionQueue());
    kit::net::DownloadFile file { info.partialPath, offset, false };
    file.writeLock = m_writeLock;
    // Only the range asked for is block data: a whole-file answer only when the block is the
    // whole file; a body of another length is refused before it is written.
    file.acceptedStatuses = { 206 };
    if (offset == 0 && length == info.fileSize)
        file.acceptedStatuses.push_back(200);
    file.requiredLength = length;
    operation->setDownloadFile(std::move(file));
    return operation;
}

void HVTaskDownloadBlockOperation::chainNextBlock(const HVNewSeverApi& api, const std::shared_ptr<kit::net::Operation>& request)
{
    auto next = takeNext([this](const TaskOperation& waiting) {
        auto* block = dynamic_cast<const HVTaskDownloadBlockOperation*>(&waiting);
        return block && block->m_fileBlockInfo == m_fileBlockInfo;
    });
    if (next)
        static_cast<HVTaskDownloadBlockOperation&>(*next).startAfter(api, request);
}

void HVTaskDownloadBlockOperation::startAfter(const HVNewSeverApi& api, const std::shared_ptr<kit::net::Operation>& previous)
{
    auto block = HVBlockGeometry::of(m_index, m_fileBlockInfo->blockSize, m_fileBlockInfo->fileSize);
    auto request = makeRequest(api, block.offset, block.length);
    {
        std::lock_guard lock(m_requestMutex);
        if (isCancelled() || m_request)
            return;
        m_request = request;
        m_previous = previous;
    }
    // A cancel from here on finds the request and flags it: started or not, it writes nothing.
    request->startAfter(previous);
}

std::shared_ptr<ErrorInfo> HVTaskDownloadBlockOperation::fetchOnce(const std::shared_ptr<HVNewSeverApi>& api,
    std::int64_t offset, std::int64_t length, bool& retryable, kit::Status& written)
{
    std::shared_ptr<kit::net::Operation> operation;
    std::shared_ptr<kit::net::Operation> previous;
    {
        std::lock_guard lock(m_requestMutex);
        if (isCancelled())
            return nullptr;
        operation = m_request; // chained by the block before
        previous = std::move(m_previous);
    }
    // The chained request went out only if the one before it succeeded. Otherwise it is made
    // again, as it would have been without the chain: the block before may have spent its
    // attempts long enough for the session to change.
    if (operation && !(previous && previous->isFinished() && !previous->error())) {
        std::lock_guard writing(*m_writeLock);
        operation->cancel();
        operation.reset();
    }
    if (!operation) {
        operation = makeRequest(*api, offset, length);
        std::lock_guard lock(m_requestMutex);
        if (isCancelled())
            return nullptr;
        m_request = operation;
    }
    operation->start();
    chainNextBlock(*api, operation);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kExchangeTimeLimit);
    bool timedOut = false;
    while (!operation->waitUntilFinished(kit::Seconds(0.05))) {
        if (isCancelled())
            return nullptr;
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            cancelRequest();
            operation->waitUntilFinished();
            break;
        }
    }
    {
        std::lock_guard lock(m_requestMutex);
        m_request.reset();
    }
    if (timedOut) {
        retryable = true;
        return ErrorInfo::errorInfoWithTransportError(kit::net::urlError(kit::net::kUrlErrorTimedOut));
    }

    const auto& response = operation->response();
    const auto& failure = operation->error();
    // The file's own failures and a refused range end the exchange without a response.
    int code = failure ? failure->code : 0;
    if (code == kit::net::kUrlErrorCannotOpenFile || code == kit::net::kUrlErrorCannotWriteToFile) {
        written = *failure; // of the file's error kind: a full disk is told apart
        return nullptr;
    }
    int status = response ? response->statusCode : 0;
    bool success = status >= 200 && status < 300;
    // A 2xx answer of another status or length than the block's (refused by kit before a byte
    // is written, so it comes without a response): the server's answer is wrong, and asking
    // again would not change it. An error status also arrives as a bad server response, but
    // with its response: that one is the server's own failure, retried below.
    if (code == kit::net::kUrlErrorBadServerResponse && (!response || success))
        return ErrorInfo::errorInfoWithType(std::string("error"), std::string("1002"), std::string("size not match"));
    if (success && !failure) {
        if (operation->bytesWrittenToFile() != length)
            return ErrorInfo::errorInfoWithType(std::string("error"), std::string("1002"), std::string("size not match"));
        return nullptr;
    }
    retryable = true;
    if (!response)
        return ErrorInfo::errorInfoWithTransportError(failure.value_or(kit::Error {}));
    const kit::Value& body = operation->responseJson();
    if (body.isDict() && body["type"] == kit::Value("error"))
        return ErrorInfo::createWithAttributes(body);
    return ErrorInfo::errorInfoWithType(std::string("error"), std::string("1001"),
        HVUtil::getLocalizedStringBy(std::string("Network connection timed out")));
}

void HVTaskDownloadBlockOperation::cancel()
{
    TaskOperation::cancel();
    cancelRequest();
}

void HVTaskDownloadBlockOperation::cancelRequest()
{
    std::shared_ptr<kit::net::Operation> running;
    {
        std::lock_guard lock(m_requestMutex);
        running = m_request;
    }
    if (!running)
        return;
    std::lock_guard writing(*m_writeLock);
    running->cancel();
}

std::shared_ptr<HVTaskUploadOperation> HVTaskUploadOperation::create(const std::shared_ptr<HVTask>& task,
    std::shared_ptr<HVUploadFileInfo> fileInfo, std::int64_t index)
{
    return std::make_shared<HVTaskUploadOperation>(task, std::move(fileInfo), index);
}

std::string HVTaskUploadOperation::sha256(std::string_view data)
{
    return kit::crypto::sha256Hex(data);
}

void HVTaskUploadOperation::main()
{
    auto block = HVBlockGeometry::of(m_index, m_fileInfo->blockSize, m_fileInfo->fileSize);
    auto task = m_task.lock();
    if (!task)
        return;
    auto bytes = task->readBlock(block.offset, block.length);
    if (!bytes) {
        // A block that cannot be read fails the task rather than leaving it waiting forever.
        if (!isCancelled())
            task->onBlockUploaded(m_fileInfo->run, m_index, std::string(), block.length, engineError("1005", "read block error"));
        return;
    }
    auto hash = sha256(*bytes);
    task.reset();
    auto data = std::make_shared<const kit::Data>(kit::Data::fromString(*bytes));
    bytes.reset();

    std::shared_ptr<HttpResponse> response;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        task = m_task.lock();
        if (!task)
            return;
        auto serverPath = task->getTaskInfo()->taskStat->serverPath();
        auto api = task->getServerApi();
        task.reset();

        auto query = std::make_shared<Exchange>();
        kit::dispatch::main().async([query, api, hash, serverPath] {
            api->queryHash(kit::Value(kit::Array { hash }), serverPath,
                [query](std::shared_ptr<CommitResponse> reply) { query->finish(std::move(reply), true); });
        });
        if (!waitFor(*this, *query))
            return;
        std::shared_ptr<CommitResponse> hashReply;
        {
            std::lock_guard lock(query->mutex);
            hashReply = std::dynamic_pointer_cast<CommitResponse>(query->reply);
            response = query->reply;
        }
        if (!hashReply || hashReply->errorInfo)
            continue;
        if (auto owner = m_task.lock())
            owner->onHashCalculated(m_fileInfo->run, m_index, hash);
        if (!hashReply->neededBlock || hashReply->neededBlock->empty())
            break; // the server holds the block already
        if (hashReply->uploadId.isNothing()) {
            // A reply that asks for the block without an upload id cannot be answered: a
            // failed attempt, not an endless wait.
            response = engineError("1005", "no upload id");
            continue;
        }
        auto upload = std::make_shared<Exchange>();
        std::weak_ptr<HVTask> weakTask = m_task;
        auto index = m_index;
        auto run = m_fileInfo->run;
        auto uploadId = hashReply->uploadId;
        kit::dispatch::main().async([upload, api, uploadId, hash, data, serverPath, weakTask, index, run] {
            auto fill = [upload](bool success) {
                auto reply = HttpResponse::create();
                std::shared_ptr<HVHttpClient> client;
                {
                    std::lock_guard lock(upload->mutex);
                    client = upload->client;
                }
                if (client)
                    client->getHttpResponse(*reply);
                upload->finish(reply, success);
            };
            auto client = api->uploadWithUploadId(uploadId, kit::Value(hash), *data, serverPath,
                [weakTask, index, run](std::int64_t bytesWritten, std::int64_t, std::int64_t) {
                    if (auto owner = weakTask.lock())
                        owner->onBlockTransferred(run, index, bytesWritten);
                },
                [fill](kit::net::Operation&, const kit::Value&) { fill(true); },
                [fill](kit::net::Operation&, const kit::Error&) { fill(false); });
            if (!client) {
                upload->finish(engineError("1005", "no upload request"), false);
                return;
            }
            std::lock_guard lock(upload->mutex);
            upload->client = std::move(client);
        });
        if (!waitFor(*this, *upload))
            return;
        {
            std::lock_guard lock(upload->mutex);
            response = upload->reply;
        }
        if (response && !response->errorInfo)
            break;
    }
    if (isCancelled())
        return;
    if (auto owner = m_task.lock())
        owner->onBlockUploaded(m_fileInfo->run, m_index, hash, block.length, response);
}
