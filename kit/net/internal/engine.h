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

struct Lane;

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
    // Told on the exchange's network thread when it has ended (an operation queue's slot).
    std::function<void()> onFinished;

    std::atomic<bool> started { false };
    std::atomic<bool> cancelRequested { false };
    // The network lane the exchange runs on, chosen when it starts; every step of it (a
    // redirect's next request too) stays there.
    std::atomic<Lane*> lane { nullptr };

    // Results: written by the network thread before `finished` is set, read-only afterwards.
    std::optional<Response> response;
    kit::Data body;
    std::optional<Error> error;
    std::int64_t bytesWrittenToFile { 0 };

    mutable std::mutex finishMutex; // guards finished and followers
    mutable std::condition_variable finishChanged;
    std::atomic<bool> finished { false };
    // Exchanges to start on this one's lane as it ends without an error (Operation::startAfter).
    std::vector<std::shared_ptr<Operation>> followers;

    mutable std::once_flag jsonOnce;
    mutable Value json;

    ProgressChannel downloadProgress;
    ProgressChannel uploadProgress;
};

// The network threads ("lanes"): each one curl multi handle (with its own connections kept for
// reuse) turned by its own thread; every curl call of an exchange is made on its lane's thread.
// Other threads hand a lane work as messages and wake it. Exchanges that keep their body in
// memory all run on the first lane, in the order started. An exchange that writes its body to
// a file (the heavy part of a download: receiving and writing) takes a file lane with nothing
// running, else a new one (up to kMaxLanes lanes in all), else the least busy: downloads
// running together are received and written in parallel, and one at a time keeps taking the
// same lane and its kept connections. A lane's thread starts when it is first needed.
class Engine {
public:
    // The first lane and up to five file lanes: as many as a download task's blocks in flight,
    // so that each is received on a thread of its own.
    static constexpr int kMaxLanes = 6;

    static Engine& shared();

    // Starts the exchange once (later calls do nothing). `near`: the lane of the exchange it
    // follows, given only on that lane's own thread as that exchange ends; an exchange that
    // writes to a file is begun there at once (its connection has just come free; another
    // lane would have to be woken).
    void start(std::shared_ptr<Operation> operation, Lane* near = nullptr);
    void cancel(std::shared_ptr<Operation> operation);

    // Closes the connections kept for reuse on every lane with no transfer running. Blocks
    // until done.
    void closeIdleConnections();

    // Watch the machine's routes; `onChange` runs on the first lane's thread after any change.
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
