#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/net/http_types.h"

namespace kit::dispatch {
class Queue;
}

namespace kit::net {

namespace internal {
struct OperationCore;
class Engine;
}

// Where the body of a successful (2xx) reply goes instead of memory: written at `offset` of
// the file as it arrives. Other replies keep their body in memory, so an error body stays
// readable. A symbolic link at `path`, or anything but a regular file, is refused (the exchange
// fails as a file that cannot be opened, without waiting for a named pipe's other end): nothing
// is ever written through one. A file that cannot be opened or written ends the exchange with
// kUrlErrorCannotOpenFile or kUrlErrorCannotWriteToFile of the file error's kind (NoSpace for a
// full disk).
struct DownloadFile {
    std::string path;
    std::int64_t offset { 0 };
    bool createIfMissing { false }; // a missing file is an error otherwise
    // For ranged reads: when not empty, a 2xx reply of another status ends the exchange as a
    // bad server response before anything is written.
    std::vector<int> acceptedStatuses {};
    // When not negative, a reply announcing another length, or carrying more bytes, ends the
    // exchange as a bad server response; nothing past the length is written.
    std::int64_t requiredLength { -1 };
    // When set, held around each write into the file, where a cancel is also checked: once a
    // thread holding this lock has cancelled the operation, nothing more reaches the file.
    std::shared_ptr<std::mutex> writeLock {};
    // When set, told of each piece of the body once it is in the file: its offset in the file
    // and its bytes, in the order they arrive. On the network thread, under writeLock when set.
    std::function<void(std::int64_t offset, std::string_view bytes)> onWritten {};
};

// One HTTP exchange, run on one of kit's network threads (the lane it is given when it starts;
// exchanges running at the same time may run on different ones). Hooks run on the completion
// queue (the main queue unless another is given); kit keeps the operation alive until its
// completion has run there, then drops the hooks (so a hook may capture the operation). An
// operation given no hook at all has nothing to run there: it ends on its network thread.
//
// A status outside 200 to 299 takes the failure path, with the response and body still
// readable. A transport failure (no connection, time-out, cancel, a connection lost in the
// middle of the body) has no response and no body: a cut reply is never a short success.
class Operation final : public std::enable_shared_from_this<Operation> {
    struct Passkey {};

public:
    using OnSuccess = std::function<void(Operation&)>;
    using OnFailure = std::function<void(Operation&, const Error&)>;
    // Bytes of this step, total so far, total expected (-1 when unknown). Reports are
    // coalesced: at most one waits on the queue; it carries every byte since the one before.
    using OnProgress = std::function<void(std::int64_t bytes, std::int64_t totalBytes, std::int64_t totalBytesExpected)>;
    // Before following a redirect: the request that would be sent next and the redirect
    // response. Answers the request to send, or nullopt to end with the redirect response.
    using OnRedirect = std::function<std::optional<Request>(const Request& next, const Response& redirectResponse)>;

    static std::shared_ptr<Operation> create(Request request);
    Operation(Passkey, Request request);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    const Request& request() const;

    // Set-up, before start().
    void setCompletionQueue(std::shared_ptr<dispatch::Queue> queue); // nullptr: the main queue
    void setCompletion(OnSuccess onSuccess, OnFailure onFailure);
    void setOnDownloadProgress(OnProgress onProgress);
    void setOnUploadProgress(OnProgress onProgress);
    void setOnRedirect(OnRedirect onRedirect);
    void setDownloadFile(DownloadFile file);

    // Starts the exchange (once; later calls do nothing). Any thread.
    void start();
    // Starts the exchange the moment `previous` ends without an error, on the network thread
    // that ran `previous` and before anyone waiting for `previous` is woken: a caller making
    // requests one after another has the next on the wire while it still handles the last
    // reply. At once when `previous` has already ended without an error. When `previous` fails
    // (or is cancelled) this one is left unstarted: its owner starts it or drops it.
    void startAfter(const std::shared_ptr<Operation>& previous);
    // Ends the exchange with the cancel error (-999), unless it has already ended. Any thread;
    // an operation cancelled before it starts ends as soon as it is started.
    void cancel();
    // Blocks the calling thread, without turning its run loop, until the exchange has ended.
    // The completion may still be waiting on its queue.
    void waitUntilFinished() const;
    // The same, for at most `limit`; answers whether the exchange has ended.
    bool waitUntilFinished(Seconds limit) const;
    bool isStarted() const;
    bool isFinished() const;
    bool isCancelled() const;

    // Once finished (always so inside the completion):
    const std::optional<Response>& response() const;
    const kit::Data& responseData() const;
    // The body as text in the reply's charset (UTF-8 when it names none); nil when the bytes
    // do not read in it. A fresh copy for each call, not kept by the operation.
    Text responseString() const;
    // The body parsed as JSON when it is an object or an array, whatever the content type;
    // absent otherwise.
    const Value& responseJson() const;
    const std::optional<Error>& error() const;
    // Bytes written to the download file.
    std::int64_t bytesWrittenToFile() const;

private:
    friend class internal::Engine;
    friend class OperationQueue;
    internal::OperationCore& core() const { return *m_core; }

    std::unique_ptr<internal::OperationCore> m_core;
};

// Closes the connections kept for reuse when no exchange is running (a test stopping its
// server calls it, so that the server does not wait for idle connections to time out).
void closeIdleConnections();

// Test-only: multiplies every time-out, so that time-out tests run in a fraction of a second.
void setTimeoutScaleForTesting(double scale);

}
