#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // for the disk, as a file over 4 GiB on FAT32; ENOSPC: a full disk); nullopt ends it. With
    // `times`, only that many fail (after a hold, when they wait), then it ends by itself.
    void failTruncates(std::optional<int> error, int times = -1);

    // The next `times` opens of `path` fail with this system error (EMFILE: too many open
    // files), decided as each open comes in, before any hold below.
    void failOpens(std::string path, int error, int times = 1);

    // A slow disk: one call waits until release(), the next of its step in `folder`:
    // - MakeFolders: making `folder`, before it reaches the disk;
    // - CreateFile: creating in `folder` a file that must not exist yet, before it is made;
    // - FileMade: the same, once the file is made, before the caller has it;
    // - OpenFile: opening a file of `folder` that exists (no exclusive creation), before the
    //   open reaches the disk (an open failOpens fails waits too, then fails);
    // - SizeFile: changing the size of a file of `folder`, before it reaches the disk.
    // Only that one call waits; isHolding() tells whether it is waiting now. The file system
    // releases it when it goes.
    enum class Step { MakeFolders, CreateFile, FileMade, OpenFile, SizeFile };
    void holdNext(Step step, std::string folder);
    bool isHolding() const;
    void release();

    int writeCount() const;
    // The files made so far by an exclusive creation, in order, whether or not they are still
    // there.
    std::vector<std::string> createdFiles() const;
    // How many times `path` was asked to open so far, whatever came of it.
    int opens(const std::string& path) const;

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
