/*
 * Implements the POSIX file layer and the shared helpers built on the FileSystem interface.
 * RealFile owns one descriptor and retries EINTR on every call, and RealFileSystem maps each
 * operation to its system call and wraps failures with the path. The helpers call only the virtual
 * operations of whichever FileSystem they run on: writeFileAtomically creates a hidden file with a
 * random name in the target's folder, sets its mode, writes, flushes and closes it, renames it
 * over the target and then flushes the folder. current() reads an atomic pointer without a lock,
 * while install() keeps the installed system alive in a shared_ptr under a mutex.
 */
#include "kit/foundation/file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "kit/foundation/thread_annotations.h"
#include "kit/foundation/unique_fd.h"

namespace kit {

namespace {

// Messages read as "<what> <path>", e.g. "cannot open /tmp/a".
Error systemError(int number, std::string_view what, const std::string& path)
{
    std::string text(what);
    text += " ";
    text += path;
    return makeSystemError(number, text);
}

class RealFile final : public File {
public:
    RealFile(UniqueFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) { }

    // write may accept fewer bytes than offered, so the loop resends the remainder until all of it
    // is written or a real error occurs.
    Status write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            ssize_t written = ::write(m_fd.get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return systemError(errno, "cannot write", m_path);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    // pwrite leaves the descriptor's position alone; the offset advances by each partial write so
    // the remainder lands right after it.
    Status writeAt(std::uint64_t offset, std::string_view bytes) override
    {
        while (!bytes.empty()) {
            ssize_t written = ::pwrite(m_fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return systemError(errno, "cannot write", m_path);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
            offset += static_cast<std::uint64_t>(written);
        }
        return {};
    }

    // Stops early at end of file and shrinks the buffer: asking for 10 bytes where 4 remain gives
    // a 4-byte string, and asking at or past the end gives an empty one.
    Result<std::string> readAt(std::uint64_t offset, std::size_t size) override
    {
        std::string bytes(size, '\0');
        std::size_t filled = 0;
        while (filled < size) {
            ssize_t count = ::pread(m_fd.get(), bytes.data() + filled, size - filled, static_cast<off_t>(offset + filled));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return systemError(errno, "cannot read", m_path);
            }
            if (count == 0)
                break;
            filled += static_cast<std::size_t>(count);
        }
        bytes.resize(filled);
        return bytes;
    }

    // Reads from the descriptor's current position in 64 KiB pieces until read returns 0.
    Result<std::string> readToEnd() override
    {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            ssize_t count = ::read(m_fd.get(), buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return systemError(errno, "cannot read", m_path);
            }
            if (count == 0)
                return bytes;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    }

    Result<std::uint64_t> size() override
    {
        struct stat info {};
        if (::fstat(m_fd.get(), &info) != 0)
            return systemError(errno, "cannot read the size of", m_path);
        return static_cast<std::uint64_t>(info.st_size);
    }

    Status sync() override
    {
        if (::fsync(m_fd.get()) != 0)
            return systemError(errno, "cannot flush", m_path);
        return {};
    }

    Status truncate(std::uint64_t size) override
    {
        if (::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0)
            return systemError(errno, "cannot truncate", m_path);
        return {};
    }

    // Calling close twice is harmless: the descriptor is released on the first call, so the second
    // finds it invalid and succeeds.
    Status close() override
    {
        if (!m_fd.valid())
            return {};
        // The descriptor is gone whatever close answers; EINTR must not be retried on Linux.
        if (::close(m_fd.release()) != 0 && errno != EINTR)
            return systemError(errno, "cannot close", m_path);
        return {};
    }

private:
    UniqueFd m_fd;
    std::string m_path;
};

}

// Opening with O_NONBLOCK keeps open from blocking on a FIFO that has no peer; fstat then rejects
// anything that is not a regular file. The flag is cleared again afterwards unless the caller
// asked for it.
Result<UniqueFd> openRegularFile(const std::string& path, int flags, unsigned mode)
{
    UniqueFd file;
    do
        file.reset(::open(path.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(mode)));
    while (!file.valid() && errno == EINTR);
    if (!file.valid())
        return systemError(errno, "cannot open", path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return systemError(errno, "cannot read the status of", path);
    if (!S_ISREG(info.st_mode))
        return makeError(ErrorKind::Unsupported, "cannot open " + path + ": not a regular file", "posix");
    int current = ::fcntl(file.get(), F_GETFL);
    // A failing F_GETFL is reported too, since the descriptor's flags then remain unknown.
    if (current < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(file.get(), F_SETFL, current & ~O_NONBLOCK) != 0))
        return systemError(errno, "cannot open", path);
    return file;
}

namespace {

class RealFileSystem final : public FileSystem {
public:
    // O_CLOEXEC is always set; with neither read nor write requested the file opens read-only.
    Result<std::unique_ptr<File>> open(const std::string& path, const OpenOptions& options) override
    {
        int flags = O_CLOEXEC;
        if (options.read && options.write)
            flags |= O_RDWR;
        else if (options.write)
            flags |= O_WRONLY;
        else
            flags |= O_RDONLY;
        if (options.create)
            flags |= O_CREAT;
        // exclusive matters only together with create: O_EXCL makes the open fail when the name
        // already exists.
        if (options.create && options.exclusive)
            flags |= O_EXCL;
        if (options.truncate)
            flags |= O_TRUNC;
        // With O_NOFOLLOW, a symbolic link as the last component makes the open fail instead of
        // opening the link's target.
        if (!options.followLinks)
            flags |= O_NOFOLLOW;
        if (options.regularOnly) {
            auto opened = openRegularFile(path, flags, options.mode);
            if (!opened)
                return opened.error();
            return std::unique_ptr<File>(std::make_unique<RealFile>(std::move(opened.value()), path));
        }
        int fd;
        do
            fd = ::open(path.c_str(), flags, static_cast<mode_t>(options.mode));
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return systemError(errno, "cannot open", path);
        return std::unique_ptr<File>(std::make_unique<RealFile>(UniqueFd(fd), path));
    }

    Result<FileStatus> status(const std::string& path, bool followLinks) override
    {
        struct stat info {};
        // followLinks picks stat, which reports the link's target, or lstat, which reports the
        // link itself.
        if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
            return systemError(errno, "cannot read the status of", path);
        return statusOf(info);
    }

    // Creates missing ancestors first: for "a/b/c" it recurses to "a/b" and then "a", whose parent
    // "" stops the recursion, then makes a, a/b and a/b/c in that order.
    Status createDirectories(const std::string& path, unsigned mode) override
    {
        if (path.empty())
            return makeError(ErrorKind::InvalidArgument, EINVAL, "no folder path", "posix");
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                return {};
            return makeSystemError(ENOTDIR, "cannot make the folder " + path);
        }
        std::string parent = parentPath(path);
        // parentPath("/") is "/", so the parent != path test stops the recursion at the root.
        if (!parent.empty() && parent != path) {
            if (auto made = createDirectories(parent, mode); !made)
                return made;
        }
        // EEXIST is accepted because another process may create the same folder between the stat
        // and the mkdir.
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return systemError(errno, "cannot make the folder", path);
        return {};
    }

    Status remove(const std::string& path) override
    {
        if (::unlink(path.c_str()) == 0)
            return {};
        // unlink on a folder fails with EISDIR on Linux and EPERM on some other systems, so both
        // lead to rmdir; if rmdir fails too, its errno is the one reported.
        if (errno == EISDIR || errno == EPERM) {
            if (::rmdir(path.c_str()) == 0)
                return {};
        }
        return systemError(errno, "cannot remove", path);
    }

    Status removeAll(const std::string& path) override
    {
        struct stat info {};
        // lstat makes a symbolic link to a folder count as a link, which is unlinked rather than
        // descended into; a path that is already gone counts as removed.
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOENT ? Status() : Status(systemError(errno, "cannot remove", path));
        if (S_ISDIR(info.st_mode)) {
            auto names = list(path);
            if (!names)
                return names.error();
            // Stops at the first entry that cannot be removed, leaving the rest in place.
            for (const auto& name : names.value()) {
                if (auto removed = removeAll(path + "/" + name); !removed)
                    return removed;
            }
            if (::rmdir(path.c_str()) != 0)
                return systemError(errno, "cannot remove", path);
            return {};
        }
        // ENOENT is tolerated here because the entry may vanish between the lstat and the unlink.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return systemError(errno, "cannot remove", path);
        return {};
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return systemError(errno, "cannot rename " + from + " to", to);
        return {};
    }

    Result<std::vector<std::string>> list(const std::string& path) override
    {
        DIR* folder = ::opendir(path.c_str());
        if (!folder)
            return systemError(errno, "cannot list", path);
        std::vector<std::string> names;
        // readdir returns null both at the end and on error; errno is cleared before each call so
        // that a non-zero value afterwards means an error.
        errno = 0;
        while (dirent* entry = ::readdir(folder)) {
            std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name);
            errno = 0;
        }
        int error = errno;
        ::closedir(folder);
        if (error != 0)
            return systemError(error, "cannot list", path);
        // Sorting gives a fixed order, since readdir order depends on the file system.
        std::sort(names.begin(), names.end());
        return names;
    }

    Status syncDirectory(const std::string& path) override
    {
        // An empty path means the current folder, matching parentPath's "" for a bare file name.
        UniqueFd folder(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid())
            return systemError(errno, "cannot open the folder", path);
        if (::fsync(folder.get()) != 0)
            return systemError(errno, "cannot flush the folder", path);
        return {};
    }

    Status setMode(const std::string& path, unsigned mode) override
    {
        if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
            return systemError(errno, "cannot set the mode of", path);
        return {};
    }

    Result<std::uint64_t> availableSpace(const std::string& path) override
    {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) != 0)
            return systemError(errno, "cannot read the free space of", path);
        // f_bavail counts the blocks open to unprivileged users; the result is blocks times
        // fragment size, e.g. 1000 × 4096 = 4096000 bytes.
        return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    }

    // The effective ids and privileges decide, as they do for the write itself.
    bool isWritable(const std::string& path) override
    {
        return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    }

private:
    static FileStatus statusOf(const struct stat& info)
    {
        FileStatus status;
        // FIFOs, sockets and devices keep the FileStatus default type.
        if (S_ISREG(info.st_mode))
            status.type = FileStatus::Type::Regular;
        else if (S_ISDIR(info.st_mode))
            status.type = FileStatus::Type::Directory;
        else if (S_ISLNK(info.st_mode))
            status.type = FileStatus::Type::SymbolicLink;
        status.size = static_cast<std::uint64_t>(info.st_size);
        // 07777 keeps the permission bits together with setuid, setgid and sticky, and drops the
        // file-type bits.
        status.mode = static_cast<unsigned>(info.st_mode & 07777);
        return status;
    }
};

// The mutex only orders install calls; readers never take it.
Mutex g_installMutex;
// Owns the installed file system so that the raw pointer in g_current stays valid while it is
// installed.
std::shared_ptr<FileSystem> g_installed KIT_GUARDED_BY(g_installMutex);
std::atomic<FileSystem*> g_current { nullptr }; // read without the lock

}

// Builds "." + stem + "-" + kFreshNameDigits lowercase hex digits, two digits per random byte with
// the low nibble first (a byte 0x3a gives "a3"). Folder "/data" or "/data/" with stem "tmp" gives
// "/data/.tmp-<digits>"; an empty folder gives the bare name.
std::string freshHiddenPath(std::string_view folder, std::string_view stem)
{
    // Each name from the system's random source: a generator seeded once would let anyone who
    // sees one name work out the next.
    unsigned char bytes[(kFreshNameDigits + 1) / 2];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        // A call that returns 0 bytes simply loops again; EINTR also retries.
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No getrandom (a kernel older than 3.17): the library's device reads the same source.
            std::random_device device;
            for (; filled < sizeof bytes; ++filled)
                bytes[filled] = static_cast<unsigned char>(device());
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = "." + std::string(stem) + "-";
    for (int i = 0; i < kFreshNameDigits; ++i)
        name.push_back(digits[(bytes[i / 2] >> (4 * (i % 2))) & 0xf]);
    if (folder.empty())
        return name;
    return std::string(folder) + (folder.back() == '/' ? "" : "/") + name;
}

bool isFreshHiddenName(std::string_view name, std::string_view stem)
{
    // Accepts exactly the shape freshHiddenPath makes: the length must be 2 + stem +
    // kFreshNameDigits, with a dot, the stem and a dash in front of lowercase hex digits.
    if (name.size() != 2 + stem.size() + kFreshNameDigits || name[0] != '.' || name.substr(1, stem.size()) != stem
        || name[1 + stem.size()] != '-')
        return false;
    return std::all_of(name.end() - kFreshNameDigits, name.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

FileSystem& FileSystem::real()
{
    // Never destroyed: files may still be written while the process exits.
    static RealFileSystem* fileSystem = new RealFileSystem;
    return *fileSystem;
}

FileSystem& FileSystem::current()
{
    FileSystem* installed = g_current.load(std::memory_order_acquire);
    // Falls back to real() when nothing is installed, or after install(nullptr).
    return installed ? *installed : real();
}

void FileSystem::install(std::shared_ptr<FileSystem> fileSystem)
{
    Locker lock(g_installMutex);
    // Both stores happen under the lock, so two concurrent installs cannot leave g_current
    // pointing at a system that g_installed does not hold.
    g_current.store(fileSystem.get(), std::memory_order_release);
    g_installed = std::move(fileSystem);
}

Result<std::string> FileSystem::readFile(const std::string& path)
{
    auto file = open(path, OpenOptions::forReading());
    if (!file)
        return file.error();
    // The file is closed whatever the read returns; a close error is dropped and the read's result
    // is returned.
    auto bytes = file.value()->readToEnd();
    (void)file.value()->close();
    return bytes;
}

Result<FileSystem::HiddenFile> FileSystem::createHiddenFile(std::string_view folder, std::string_view stem,
    unsigned mode, const std::function<Status(const std::string& path)>& naming)
{
    // O_EXCL on a fresh random name: a file or link someone planted is never written through.
    Error failure;
    // Only an already-exists failure, a name collision, leads to another random name, for at most
    // 8 tries; any other error ends the loop and is returned.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto path = freshHiddenPath(folder, stem);
        // The naming callback sees each candidate path before it is opened; its failure ends the
        // whole call with that error.
        if (naming) {
            if (auto named = naming(path); !named)
                return named.error();
        }
        OpenOptions options { true, true, true, true, false, false, mode };
        auto file = open(path, options);
        if (file)
            return HiddenFile { std::move(path), std::move(file.value()) };
        failure = file.error();
        if (!failure.isAlreadyExists())
            break;
    }
    return failure;
}

Status FileSystem::writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode)
{
    // A path ending in "/" names a folder, not a file, so nothing is created.
    if (path.empty() || path.back() == '/')
        return makeError(ErrorKind::InvalidArgument, EINVAL, "no file name in " + path, "posix");
    // The temporary file is made in the target's own folder, so the final rename stays within one
    // file system, where rename replaces the target in one step.
    auto created = createHiddenFile(parentPath(path), "tmp", mode);
    if (!created)
        return created.error();
    const std::string temporary = created.value().path;
    auto& file = created.value().file;
    // On any failure before the rename, the temporary file is closed and deleted so no stray
    // hidden file is left behind.
    auto fail = [&](Error error) {
        (void)file->close();
        (void)remove(temporary);
        return error;
    };
    // The creation mode passes through the umask; the file gets exactly the mode asked for.
    if (auto moded = setMode(temporary, mode); !moded)
        return fail(moded.error());
    if (auto written = file->write(bytes); !written)
        return fail(written.error());
    // The data is flushed before the rename, so the new name never points at contents that have
    // not reached the disk.
    if (auto synced = file->sync(); !synced)
        return fail(synced.error());
    if (auto closed = file->close(); !closed)
        return fail(closed.error());
    // The file is already closed here, so only its name has to go.
    if (auto renamed = rename(temporary, path); !renamed) {
        (void)remove(temporary);
        return renamed.error();
    }
    // The new name itself is durable only once the folder is flushed; the data already is, so
    // a failure here is not reported as a failed write.
    (void)syncDirectory(parentPath(path));
    return {};
}

namespace {

// Every byte of `source` from its start, written at the end of `target`, a piece at a time.
Status copyContent(File& source, File& target)
{
    // 1 MiB pieces bound the memory used however large the source is.
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    for (std::uint64_t offset = 0;;) {
        auto piece = source.readAt(offset, kPiece);
        if (!piece)
            return piece.error();
        // An empty piece means end of file, which readAt returns once the offset reaches the
        // source's size.
        if (piece.value().empty())
            return {};
        if (auto written = target.write(piece.value()); !written)
            return written;
        offset += piece.value().size();
    }
}

}

// The source is opened without following a final symbolic link, and the target is created
// exclusively, so an existing destination is an error and is left untouched. A failed copy or
// close deletes the partly written target.
Status FileSystem::copyFile(const std::string& from, const std::string& to, unsigned mode)
{
    OpenOptions reading = OpenOptions::forReading();
    reading.followLinks = false;
    auto source = open(from, reading);
    if (!source)
        return source.error();
    OpenOptions writing = OpenOptions::forWriting(mode);
    writing.exclusive = true;
    writing.truncate = false;
    auto target = open(to, writing);
    if (!target)
        return target.error();
    auto copied = copyContent(*source.value(), *target.value());
    // A close error is reported only when the copy itself succeeded; otherwise the copy's error is
    // kept.
    if (auto closed = target.value()->close(); copied && !closed)
        copied = closed.error();
    if (!copied)
        (void)remove(to);
    return copied;
}

bool FileSystem::exists(const std::string& path)
{
    // Links are followed, so a dangling link counts as missing.
    return status(path, true).ok();
}

bool FileSystem::isDirectory(const std::string& path)
{
    auto found = status(path, true);
    return found && found.value().isDirectory();
}

bool FileSystem::isRegularFile(const std::string& path)
{
    auto found = status(path, true);
    return found && found.value().isRegular();
}

// Trailing slashes are ignored on both sides: "/a/b/" gives "/a", "a//b" gives "a", "/a" gives
// "/", while "a" and "" give "".
std::string parentPath(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return "/";
    auto parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/')
        parent.remove_suffix(1);
    return std::string(parent);
}

}
