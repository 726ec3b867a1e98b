#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/file_system.h"

namespace kit::testing {

// The real file system with faults a test chooses: the Nth write fails half-way, or the disk
// fills up after so many more bytes. A write is one File::write or File::writeAt call.
class FaultyFileSystem final : public FileSystemWrapper {
public:
    FaultyFileSystem();
    ~FaultyFileSystem() override;

    // The nth write from now (1 is the next one) writes the first half of its bytes, then
    // fails with an I/O error. Later writes succeed again.
    void failNthWrite(int n);
    // After `bytes` more bytes every write fails with "no space left" (having written what still
    // fit); nullopt gives the room back.
    void setSpaceLeft(std::optional<std::uint64_t> bytes);
    // Every rename fails with "no space left" while set (a full folder).
    void failRenames(bool fail);
    // While set, every change of a file's size fails with this system error (EFBIG: too large
    // for the disk, as a file over 4 GiB on FAT32; ENOSPC: a full disk); nullopt ends it.
    void failTruncates(std::optional<int> error);

    // A slow disk: the next making of `folder` (MakeFolders), or the next creation in `folder`
    // of a file that must not exist yet (CreateFile), waits before it reaches the disk until
    // release(). Only that one call waits; isHolding() tells whether it is waiting now. The
    // file system releases it when it goes.
    enum class Step { MakeFolders, CreateFile };
    void holdNext(Step step, std::string folder);
    bool isHolding() const;
    void release();

    int writeCount() const;

    Result<std::unique_ptr<File>> open(const std::string& path, const OpenOptions& options) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status createDirectories(const std::string& path, unsigned mode) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Installs a file system for the life of the object, then puts the real one back.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(std::shared_ptr<FileSystem> fileSystem);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;
};

}
