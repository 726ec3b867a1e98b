#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/net/operation.h"

namespace kit::net::internal {

// Coalesced progress: at most one report waits on the completion queue at a time.
struct ProgressChannel {
    std::mutex mutex; // guards the fields below
    std::int64_t pending { 0 };
    std::int64_t total { 0 };
    std::int64_t expected { -1 };
    bool posted { false };
};

struct OperationCore {
    explicit OperationCore(Request r) : request(std::move(r)) { }

    // Set-up: written before start(), read afterwards by the network thread and the queue.
    Request request;
    std::shared_ptr<dispatch::Queue> queue;
    Operation::OnSuccess onSuccess;
    Operation::OnFailure onFailure;
    Operation::OnProgress onDownloadProgress;
    Operation::OnProgress onUploadProgress;
    Operation::OnRedirect onRedirect;
    std::optional<DownloadFile> downloadFile;
    // Told on the network thread when the exchange has ended (an operation queue's slot).
    std::function<void()> onFinished;

    std::atomic<bool> started { false };
    std::atomic<bool> cancelRequested { false };

    // Results: written by the network thread before `finished` is set, read-only afterwards.
    std::optional<Response> response;
    kit::Data body;
    std::optional<Error> error;
    std::int64_t bytesWrittenToFile { 0 };

    mutable std::mutex finishMutex; // guards finished
    mutable std::condition_variable finishChanged;
    std::atomic<bool> finished { false };

    mutable std::once_flag textOnce;
    mutable Text text;
    mutable std::once_flag jsonOnce;
    mutable Value json;

    ProgressChannel downloadProgress;
    ProgressChannel uploadProgress;
};

// The network thread: one curl multi handle, turned by one thread; every curl call is made
// there. Other threads hand it work as messages and wake it.
class Engine {
public:
    static Engine& shared();

    void start(std::shared_ptr<Operation> operation);
    void cancel(std::shared_ptr<Operation> operation);

    // Runs `work` on the network thread.
    void post(std::function<void()> work);

    // Closes the connections kept for reuse, once no transfer is running. Blocks until done.
    void closeIdleConnections();

    // Watch the machine's routes; `onChange` runs on the network thread after any change.
    void setRouteChangeHandler(std::function<void()> onChange);

    static OperationCore& coreOf(const Operation& operation);

    static double timeoutScale();
    static void setTimeoutScale(double scale);

    // Blocks until every completion the engine has handed to a queue other than main has run
    // (an exchange that has ended but whose completion is still on its way), or until
    // `realLimit` seconds have passed. True when none is left. Exchanges still on the wire and
    // completions waiting on the main queue are not waited for: only the caller can end those.
    static bool waitForCompletionsOffMain(double realLimit);

private:
    struct Impl;
    Engine();
    void stopForExit();
    Impl* m_impl;
};

}
