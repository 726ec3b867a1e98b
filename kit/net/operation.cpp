/*
 * Implements one HTTP exchange as seen by its caller. Setters fill the shared OperationCore before
 * start, start and cancel hand the operation to the engine, and readers return what the network
 * thread wrote into the core. Each result reader checks finished first and gives an empty value
 * until then, because the core's results become read-only only once finished is set. Waiting and
 * startAfter both use the core's finishMutex, the lock that guards finished and followers.
 */
#include "kit/net/operation.h"

#include <algorithm>
#include <chrono>

#include "kit/foundation/run_loop.h"
#include "kit/net/internal/body_decoding.h"
#include "kit/net/internal/engine.h"

namespace kit::net {

// The constructor needs a Passkey that only this class can make, so each operation is owned by a
// shared_ptr. start, startAfter and cancel depend on that through shared_from_this.
std::shared_ptr<Operation> Operation::create(Request request)
{
    return std::make_shared<Operation>(Passkey {}, std::move(request));
}

Operation::Operation(Passkey, Request request)
    : m_core(std::make_unique<internal::OperationCore>(std::move(request)))
{
}

Operation::~Operation() = default;

const Request& Operation::request() const
{
    return m_core->request;
}

void Operation::setCompletionQueue(std::shared_ptr<dispatch::Queue> queue)
{
    m_core->queue = std::move(queue);
}

void Operation::setCompletion(OnSuccess onSuccess, OnFailure onFailure)
{
    m_core->onSuccess = std::move(onSuccess);
    m_core->onFailure = std::move(onFailure);
}

void Operation::setOnDownloadProgress(OnProgress onProgress)
{
    m_core->onDownloadProgress = std::move(onProgress);
}

void Operation::setOnUploadProgress(OnProgress onProgress)
{
    m_core->onUploadProgress = std::move(onProgress);
}

void Operation::setOnRedirect(OnRedirect onRedirect)
{
    m_core->onRedirect = std::move(onRedirect);
}

void Operation::setDownloadFile(DownloadFile file)
{
    m_core->downloadFile = std::move(file);
}

void Operation::start()
{
    internal::Engine::shared().start(shared_from_this());
}

void Operation::startAfter(const std::shared_ptr<Operation>& previous)
{
    if (!previous) {
        start();
        return;
    }
    auto& before = previous->core();
    {
        // Under finishMutex, one of two things happens. Either this operation lands in followers
        // before the previous exchange sets finished, or finished is already set and the choice is
        // made below. An end cannot slip in between the check and the push.
        std::lock_guard lock(before.finishMutex);
        if (!before.finished) {
            before.followers.push_back(shared_from_this());
            return;
        }
    }
    // Once finished is set, error is read-only, so it is read here without the lock. A previous
    // exchange that failed or was cancelled leaves this one unstarted.
    if (!before.error)
        start();
}

void Operation::cancel()
{
    // exchange makes only the first cancel count. Before start, only the flag is set and the
    // engine is not called.
    if (m_core->cancelRequested.exchange(true) || !m_core->started)
        return;
    internal::Engine::shared().cancel(shared_from_this());
}

void Operation::waitUntilFinished() const
{
    std::unique_lock lock(m_core->finishMutex);
    m_core->finishChanged.wait(lock, [&] { return m_core->finished.load(); });
}

bool Operation::waitUntilFinished(Seconds limit) const
{
    // Beyond a few years the clock's nanosecond count would overflow.
    constexpr Seconds kLongest = 1e8;
    std::unique_lock lock(m_core->finishMutex);
    // A negative limit is clamped to zero, so the call then only checks once.
    return m_core->finishChanged.wait_for(lock, std::chrono::duration<double>(std::clamp(limit, 0.0, kLongest)),
        [&] { return m_core->finished.load(); });
}

bool Operation::isStarted() const
{
    return m_core->started;
}

bool Operation::isFinished() const
{
    return m_core->finished;
}

bool Operation::isCancelled() const
{
    return m_core->cancelRequested;
}

const std::optional<Response>& Operation::response() const
{
    static const std::optional<Response> none;
    // Until finished, the network thread may still be writing the results, so a static empty value
    // is returned instead.
    return isFinished() ? m_core->response : none;
}

const kit::Data& Operation::responseData() const
{
    static const kit::Data empty;
    return isFinished() ? m_core->body : empty;
}

Text Operation::responseString() const
{
    if (!isFinished())
        return std::nullopt;
    // Decoded for each caller rather than kept beside the body: the caller takes the text
    // over, so a large reply is held once as bytes and once as text, not twice as text.
    std::optional<std::string> charset;
    if (m_core->response)
        charset = m_core->response->textEncodingName();
    return internal::decodeText(m_core->body.view(), charset);
}

const Value& Operation::responseJson() const
{
    if (!isFinished())
        return Value::absent();
    // call_once parses the body on the first call only, even with callers on several threads.
    // Later calls return the stored value.
    std::call_once(m_core->jsonOnce, [&] { m_core->json = internal::parseJsonBody(m_core->body.view()); });
    return m_core->json;
}

const std::optional<Error>& Operation::error() const
{
    static const std::optional<Error> none;
    return isFinished() ? m_core->error : none;
}

std::int64_t Operation::bytesWrittenToFile() const
{
    return isFinished() ? m_core->bytesWrittenToFile : 0;
}

void closeIdleConnections()
{
    internal::Engine::shared().closeIdleConnections();
}

void setTimeoutScaleForTesting(double scale)
{
    internal::Engine::setTimeoutScale(scale);
}

}
