#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/value.h"

namespace kit::crypto {
class Digest;
}

// Digests: the file content hash the server identifies files by, the upload block digest and
// a few text digests. Hex is two digits per byte, lower case unless said.
namespace HVUtil {

// The file is cut into 4 MiB blocks; the SHA-256 hex of each, joined with ",", is hashed with
// MD5. One hash at a time in the whole process. nil when the file is missing or cannot be
// read (a missing local copy must never match an empty file on the server).
kit::Text createFileHash(const std::string& path);
// The same computation, without taking the process-wide lock.
kit::Text doCreateFileHash(const std::string& path);
// The SHA-256 hex of each 4 MiB block, in file order; an empty file has none. nullopt when
// the file is missing or cannot be read.
std::optional<std::vector<std::string>> getHash256(const std::string& path);
// Feeds the file's bytes [offset, offset + length) to the digest (fewer when the file ends
// before); false when the file cannot be read, or `path` is a symbolic link. A hash taken in
// pieces, as the bytes arrive, is finished this way from where the pieces stopped.
bool feedFileRange(const std::string& path, std::int64_t offset, std::int64_t length, kit::crypto::Digest& digest);
// The content hash made of the blocks' SHA-256 hex in file order.
kit::Text fileHashOfBlocks(const std::vector<std::string>& blocks);

// MD5 of the text's UTF-8 bytes in UPPER-case hex (the cache keys use it).
kit::Text createMD5(const kit::Text& text);
// MD5 of the text's UTF-8 bytes; nil for nil.
kit::Text md5(const kit::Text& text);
// SHA-256 of the bytes: the digest an upload sends for each block.
std::string sha256(const kit::Data& data);
kit::Text getSha256String(const kit::Text& text);
// MD5 of the whole file; nil when it cannot be opened or read.
kit::Text file_md5(const std::string& path);

inline constexpr std::int64_t kFileHashBlockSize = 4 * 1024 * 1024;

}
