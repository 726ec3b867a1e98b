#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/foundation/unique_fd.h"

namespace kit {

// An open file. Reads and writes go through the file system that opened it, so that a test's
// wrapper sees (and may fail) every one of them.
class File {
public:
    virtual ~File() = default;

    // Writes all of `bytes` at the current end of what was written so far.
    virtual Status write(std::string_view bytes) = 0;
    // Writes all of `bytes` at `offset`, leaving the file's position alone.
    virtual Status writeAt(std::uint64_t offset, std::string_view bytes) = 0;
    // Up to `size` bytes from `offset`; fewer at the end of the file.
    virtual Result<std::string> readAt(std::uint64_t offset, std::size_t size) = 0;
    // Everything from the current position to the end.
    virtual Result<std::string> readToEnd() = 0;
    virtual Result<std::uint64_t> size() = 0;
    // Flushes data and size to the device.
    virtual Status sync() = 0;
    virtual Status truncate(std::uint64_t size) = 0;
    // Closing reports a late write error; the destructor closes silently.
    virtual Status close() = 0;
};

struct FileStatus {
    enum class Type { Regular, Directory, SymbolicLink, Other };
    Type type { Type::Other };
    std::uint64_t size { 0 };
    unsigned mode { 0 }; // permission bits

    bool isRegular() const { return type == Type::Regular; }
    bool isDirectory() const { return type == Type::Directory; }
    bool isSymbolicLink() const { return type == Type::SymbolicLink; }
};

// How open() opens a file.
struct OpenOptions {
    bool read { true };
    bool write { false };
    bool create { false }; // make the file when missing, with `mode`
    bool exclusive { false }; // with create: fail when the file exists
    bool truncate { false };
    bool followLinks { true }; // false: a symbolic link as the last component fails
    unsigned mode { 0600 };
    // Only a regular file opens (openRegularFile): a named pipe, a device or a folder at the
    // name fails at once instead of holding the caller until another process opens its end.
    bool regularOnly { false };

    static OpenOptions forReading() { return {}; }
    static OpenOptions forWriting(unsigned mode = 0600)
    {
        OpenOptions options;
        options.write = true;
        options.create = true;
        options.mode = mode;
        return options;
    }
};

// Opens `path` with the system's open flags `flags`, and only when it is a regular file: the
// open itself does not wait (O_NONBLOCK, cleared once the file is known to be regular), and
// anything else at the name (a named pipe, a socket, a device, a folder) fails, Unsupported
// when it opened. For code that reads through a descriptor of its own; the real file system's
// open uses it for OpenOptions::regularOnly.
Result<UniqueFd> openRegularFile(const std::string& path, int flags, unsigned mode = 0600);

// The one way program code reaches files. Every operation answers why it failed, with the
// error's kind (NotFound, NoSpace, PermissionDenied, ...) set from the system's answer.
//
// The installed file system is the real one unless a test installs another (usually a wrapper
// of the real one that fails chosen writes). Reading `current()` is cheap; install only while
// no other thread is using files.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    static FileSystem& current();
    static FileSystem& real();
    // nullptr puts the real one back.
    static void install(std::shared_ptr<FileSystem> fileSystem);

    // The primitives a wrapper can intercept.
    virtual Result<std::unique_ptr<File>> open(const std::string& path, const OpenOptions& options) = 0;
    // With followLinks false, a symbolic link at the end is reported as one.
    virtual Result<FileStatus> status(const std::string& path, bool followLinks) = 0;
    // Makes the folder and every missing folder above it, with `mode` less the umask; success
    // when it already is a folder.
    virtual Status createDirectories(const std::string& path, unsigned mode) = 0;
    // A file, a symbolic link or an empty folder.
    virtual Status remove(const std::string& path) = 0;
    // A file or a whole folder tree; success when nothing is there.
    virtual Status removeAll(const std::string& path) = 0;
    // Replaces `to` when it exists (both in one file system).
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    // The names in a folder, without "." and "..", sorted.
    virtual Result<std::vector<std::string>> list(const std::string& path) = 0;
    // Makes a finished rename or create in the folder durable.
    virtual Status syncDirectory(const std::string& path) = 0;
    virtual Status setMode(const std::string& path, unsigned mode) = 0;
    // Bytes free for an ordinary user on the file system holding `path`.
    virtual Result<std::uint64_t> availableSpace(const std::string& path) = 0;
    // Whether this process may write at `path` (an existing file or folder).
    virtual bool isWritable(const std::string& path) = 0;

    // Built on the primitives, so a wrapper's faults reach them too.
    Result<std::string> readFile(const std::string& path);
    // A new empty file in `folder` under a fresh hidden name (freshHiddenPath with `stem`),
    // made exclusively, never through a link, and opened for reading and writing with `mode`.
    // A name that exists already is drawn again, a few times at most. `naming`, when set, is
    // told each name before a file is made under it (for a caller that records it first); when
    // it answers an error, no file is made and that error is the answer.
    struct HiddenFile {
        std::string path;
        std::unique_ptr<File> file;
    };
    Result<HiddenFile> createHiddenFile(std::string_view folder, std::string_view stem, unsigned mode = 0600,
        const std::function<Status(const std::string& path)>& naming = {});
    // The whole file appears at `path` with `bytes` or not at all: written to a new file beside
    // it under a short hidden name (so that any name that fits can be written), flushed, then
    // renamed over it. On failure the old file is untouched and no temporary file is left.
    Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);
    // The file at `from` (not through a symbolic link) copied into a new file `to`, which must
    // not exist yet (AlreadyExists then, and nothing is touched); a copy that fails half-way
    // is removed.
    Status copyFile(const std::string& from, const std::string& to, unsigned mode = 0600);
    // Follows a symbolic link at the end.
    bool exists(const std::string& path);
    bool isDirectory(const std::string& path);
    bool isRegularFile(const std::string& path);
};

// Forwards everything to another file system; a test derives from it and overrides what it
// wants to fail.
class FileSystemWrapper : public FileSystem {
public:
    explicit FileSystemWrapper(FileSystem& target) : m_target(target) { }

    Result<std::unique_ptr<File>> open(const std::string& path, const OpenOptions& options) override
    {
        return m_target.open(path, options);
    }
    Result<FileStatus> status(const std::string& path, bool followLinks) override
    {
        return m_target.status(path, followLinks);
    }
    Status createDirectories(const std::string& path, unsigned mode) override
    {
        return m_target.createDirectories(path, mode);
    }
    Status remove(const std::string& path) override { return m_target.remove(path); }
    Status removeAll(const std::string& path) override { return m_target.removeAll(path); }
    Status rename(const std::string& from, const std::string& to) override { return m_target.rename(from, to); }
    Result<std::vector<std::string>> list(const std::string& path) override { return m_target.list(path); }
    Status syncDirectory(const std::string& path) override { return m_target.syncDirectory(path); }
    Status setMode(const std::string& path, unsigned mode) override { return m_target.setMode(path, mode); }
    Result<std::uint64_t> availableSpace(const std::string& path) override { return m_target.availableSpace(path); }
    bool isWritable(const std::string& path) override { return m_target.isWritable(path); }

protected:
    FileSystem& target() { return m_target; }

private:
    FileSystem& m_target;
};

// The folder part of a path ("a/b/c" gives "a/b", "/c" gives "/", "c" gives "").
std::string parentPath(std::string_view path);

// A new name for a file in `folder` (no folder: a bare name), hidden and of one fixed length
// whatever the names around it: "." + `stem` + "-" + 20 random hex digits, drawn afresh from
// the system's random source, so that no name tells anything of another. Another file may
// already have it, if rarely: create it exclusively, and draw again when it exists.
inline constexpr int kFreshNameDigits = 20;
std::string freshHiddenPath(std::string_view folder, std::string_view stem);
// Whether `name` (a bare name) has the form freshHiddenPath gives with `stem`.
bool isFreshHiddenName(std::string_view name, std::string_view stem);

}
