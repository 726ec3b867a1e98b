#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/foundation/dispatch.h"
#include "kit/foundation/result.h"
#include "kit/net/operation.h"
#include "store/hv_transfer_info.h"

class HVDownloadContentCheck;

// One block of a transfer: a ranged download into the partial file, or an upload that hashes
// the block, asks the server whether it needs it and sends it only then. An upload reads,
// hashes, asks and sends on a block queue (one of a few serial queues the blocks share, so a
// block's steps run in order); the sent block's progress and reply, like a download's
// replies, come to the main thread, and a download's requests leave from there. The end of
// the block is handed to the main thread, once, and not at all after cancelTask().
class HVTaskOperation final : public std::enable_shared_from_this<HVTaskOperation> {
    struct Passkey {};

public:
    // What the block needs of its task, copied when the block is made so that the block's
    // thread never reads the shared record.
    struct Job {
        HVTransferDirection direction { HVTransferDirectionDownload };
        std::size_t index { 0 };
        std::int64_t offset { 0 };
        std::int64_t length { 0 };    // bytes of this block (the last one is short)
        std::int64_t blockSize { 0 }; // bytes asked for in the range
        std::int64_t fileSize { 0 };
        std::string path, rev, from, pathType, prefixNeid, neid;
        std::string partialPath; // downloads
        // Downloads: told of every byte written, so that the finished file is not read again.
        std::shared_ptr<HVDownloadContentCheck> contentCheck;
        std::string localPath;   // uploads
        std::string server, fileServer, sessionId;
    };
    // Main thread. `hash` is the block's SHA-256 (uploads), "" for downloads.
    using Completion = std::function<void(const std::optional<kit::Error>& error, std::size_t index, const std::string& hash)>;
    // Main thread: bytes sent in this step of an upload's body.
    using Progress = std::function<void(std::size_t index, std::int64_t bytes)>;

    static constexpr int kMaxRetries = 3;
    static constexpr int kNotFound = 404;
    // The domain of the error a download block ends with when the server no longer has the
    // revision the task is pinned to: the file changed (or went) since its size was learnt.
    static constexpr const char* kRevisionGoneDomain = "revision";

    // A block request that moves fewer than `minimumBytes` in `window` seconds is stalled: it
    // ends as a timed-out transport failure (retried like one), so a peer that stops sending,
    // or drips a byte now and then, cannot hold a task forever.
    struct StallLimit {
        kit::Seconds window;
        std::int64_t minimumBytes;
    };
    static constexpr StallLimit kDefaultStallLimit { 30, 30 * 1024 };
    static StallLimit stallLimit();
    // For all blocks started afterwards.
    static void setStallLimit(StallLimit limit);

    static std::shared_ptr<HVTaskOperation> create(Job job);
    HVTaskOperation(Passkey, Job job);
    ~HVTaskOperation();

    std::size_t index() const;
    void setCompletionHandler(Completion completion) { m_completion = std::move(completion); }
    void setProgressHandler(Progress progress) { m_progress = std::move(progress); }

    void start();
    // Stops the block: its request is cancelled and no completion or progress follows. Once it
    // returns, the block writes nothing more into the partial file.
    void cancelTask();
    bool isCancelState() const;

private:
    struct State;
    void finished(const std::optional<kit::Error>& error, const std::string& hash);

    std::shared_ptr<State> m_state;
    Completion m_completion;
    Progress m_progress;
};
