#include "core/util/hv_util_hash.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/crypto/digest.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"

namespace HVUtil {

namespace {

// One content hash at a time in the whole process: callers come from the main thread and
// from the transfer threads, and a hash of a large file is all sequential reading.
std::mutex& fileHashMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

constexpr std::size_t kReadSize = 64 * 1024;

}

namespace {

// Feeds up to `length` bytes from `offset` to the digest; a file that ends before feeds what
// there was. False when the file cannot be read.
bool feedSpan(int fd, std::int64_t offset, std::int64_t length, std::vector<char>& buffer, kit::crypto::Digest& digest)
{
    while (length > 0) {
        ssize_t got = ::pread(fd, buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(length, std::int64_t(buffer.size()))),
            static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            kit::Log::warning("Cannot read a file to hash: " + std::string(std::strerror(errno)));
            return false;
        }
        if (got == 0)
            break; // the file shrank: hash what there was
        digest.update(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
        length -= got;
    }
    return true;
}

// The SHA-256 hex of up to `length` bytes from `offset`, as feedSpan reads them.
std::optional<std::string> hashSpan(int fd, std::int64_t offset, std::int64_t length, std::vector<char>& buffer)
{
    kit::crypto::Digest digest(kit::crypto::Algorithm::Sha256);
    if (!feedSpan(fd, offset, length, buffer, digest))
        return std::nullopt;
    return digest.finishHex();
}

}

std::optional<std::vector<std::string>> getHash256(const std::string& path)
{
    kit::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // The size is taken before reading starts; bytes appended meanwhile are not hashed.
    const std::int64_t size = info.st_size;
    std::vector<std::string> blocks;
    blocks.reserve(static_cast<std::size_t>(size / kFileHashBlockSize + 1));
    std::vector<char> buffer(kReadSize);
    for (std::int64_t offset = 0; offset < size; offset += kFileHashBlockSize) {
        auto block = hashSpan(file.get(), offset, std::min(kFileHashBlockSize, size - offset), buffer);
        if (!block)
            return std::nullopt;
        blocks.push_back(std::move(*block));
    }
    return blocks;
}

bool feedFileRange(const std::string& path, std::int64_t offset, std::int64_t length, kit::crypto::Digest& digest)
{
    // A partial file lies where others may write: a link put at its name is never read through,
    // and a named pipe there never holds the reader.
    auto file = kit::openRegularFile(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!file || offset < 0)
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(length, 1, std::int64_t(kReadSize))));
    return feedSpan(file.value().get(), offset, length, buffer, digest);
}

kit::Text fileHashOfBlocks(const std::vector<std::string>& blocks)
{
    std::string joined;
    joined.reserve(blocks.size() * 65);
    for (const auto& block : blocks) {
        if (!joined.empty())
            joined += ',';
        joined += block;
    }
    return kit::crypto::md5Hex(joined);
}

kit::Text doCreateFileHash(const std::string& path)
{
    auto blocks = getHash256(path);
    if (!blocks)
        return std::nullopt;
    return fileHashOfBlocks(*blocks);
}

kit::Text createFileHash(const std::string& path)
{
    std::scoped_lock lock(fileHashMutex());
    return doCreateFileHash(path);
}

kit::Text createMD5(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    std::string hex = kit::crypto::md5Hex(*text);
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

kit::Text md5(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    return kit::crypto::md5Hex(*text);
}

std::string sha256(const kit::Data& data)
{
    return kit::crypto::sha256Hex(data.view());
}

kit::Text getSha256String(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    return kit::crypto::sha256Hex(*text);
}

kit::Text file_md5(const std::string& path)
{
    auto hex = kit::crypto::fileDigestHex(kit::crypto::Algorithm::Md5, path);
    if (!hex)
        return std::nullopt;
    return hex.value();
}

}
