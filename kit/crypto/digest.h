#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit::crypto {

enum class Algorithm {
    Md5,
    Sha1,
    Sha256,
    Sha512,
};

// Length of the algorithm's digest in bytes (16, 20, 32, 64).
std::size_t digestSize(Algorithm algorithm);

// One-shot digests of raw bytes: raw, and as lower-case hex.
Data digest(Algorithm algorithm, std::string_view bytes);
std::string digestHex(Algorithm algorithm, std::string_view bytes);
std::string md5Hex(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
std::string sha512Hex(std::string_view bytes);

// Lower-case hex, two digits per byte.
std::string toHex(std::string_view bytes);
inline std::string toHex(const Data& bytes) { return toHex(bytes.view()); }

// A digest fed in pieces. finish() answers the digest of everything fed since construction
// (or since the previous finish()) and starts afresh.
class Digest {
public:
    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    Algorithm algorithm() const { return m_algorithm; }

    void update(std::string_view bytes);
    void update(const void* bytes, std::size_t size);
    Data finish();
    std::string finishHex();

private:
    struct Context;
    Algorithm m_algorithm;
    std::unique_ptr<Context> m_context;
};

// Digest of a file's contents, read sequentially in large pieces (never whole in memory).
// A file that cannot be opened or read is an error, never the digest of empty input.
Result<Data> fileDigest(Algorithm algorithm, const std::string& path);
Result<std::string> fileDigestHex(Algorithm algorithm, const std::string& path);

}
