#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/value.h"

// The content hash of a download's partial file, worked out while its blocks land instead of by
// reading the finished file again: the SHA-256 of each 4 MiB part of the file, those joined, as
// HVUtil::createFileHash has it.
//
// A part's bytes are hashed as they are written when they arrive in order from the part's
// start (a block that covers the part, or the part's first blocks landing one after another);
// the rest of a part, bytes that came out of order or landed in an earlier run, is read back
// from the partial file once every block of the part is done, on another thread, while the
// other blocks still arrive. A block fetched again gives up whatever the hash took of its
// range, so every part is hashed from the bytes its blocks finally wrote, each byte once. Reads
// never go through a symbolic link put at the partial file's name: that part has no hash then.
//
// One check per run of a download's blocks, used by both transfer engines: written() and
// blockStarting() come from network threads (written() under the block's write lock),
// blockDone() and settleDoneParts() from the thread that records done blocks, fileHash() from the
// thread that puts the file in place.
class HVDownloadContentCheck final : public std::enable_shared_from_this<HVDownloadContentCheck> {
    struct Passkey {};

public:
    static std::shared_ptr<HVDownloadContentCheck> create(std::string partialPath, std::int64_t fileSize, std::int64_t blockSize);
    HVDownloadContentCheck(Passkey, std::string partialPath, std::int64_t fileSize, std::int64_t blockSize);
    ~HVDownloadContentCheck();

    // The bytes just written into the partial file at `offset`.
    void written(std::int64_t offset, std::string_view bytes);
    // Block `index` is about to be fetched (again): the hash gives up whatever it took of its range.
    void blockStarting(std::size_t index);
    // Whether blocks `first` to `last` (both included) are all done in the caller's block map.
    using BlocksDone = std::function<bool(std::size_t first, std::size_t last)>;
    // Block `index` is done: each part of it whose blocks are now all done is finished (read
    // back where needed).
    void blockDone(std::size_t index, const BlocksDone& done);
    // Finishes every part whose blocks are all done already (in an earlier run).
    void settleDoneParts(const BlocksDone& done);
    // The content hash of the partial file: waits for the parts being finished and finishes any
    // left (reading them). nil when a part cannot be read.
    kit::Text fileHash();

    const std::string& partialPath() const { return m_partialPath; }
    std::int64_t fileSize() const { return m_fileSize; }
    // How many bytes were read back from the partial file so far.
    std::int64_t bytesReadBack() const;

private:
    struct Part;
    std::int64_t partStart(std::size_t part) const;
    std::int64_t partLength(std::size_t part) const;
    bool partBlocksDone(std::size_t part, const BlocksDone& done) const;
    // Finishes the part once: with the bytes it was fed, and what it lacks read back here or
    // on another thread.
    void settle(std::size_t part, bool readHere);
    void finishPart(std::size_t part, kit::Text hex, std::int64_t readBack);

    const std::string m_partialPath;
    const std::int64_t m_fileSize;
    const std::int64_t m_blockSize;
    std::unique_ptr<Part[]> m_parts;
    std::size_t m_partCount { 0 };

    mutable std::mutex m_mutex; // guards m_hex, m_finishing, m_readBack
    std::condition_variable m_finished;
    std::vector<kit::Text> m_hex; // each part's SHA-256 hex once finished (nil when unreadable)
    int m_finishing { 0 };        // parts claimed and not finished yet
    std::int64_t m_readBack { 0 };
};
