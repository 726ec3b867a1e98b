/*
 * Computes MD5, SHA-1, SHA-256 and SHA-512 digests through OpenSSL's EVP interface: in one shot,
 * incrementally through Digest, or over a file's contents. Every path gets its EVP_MD from
 * messageDigest(), which fetches all four once for the process. The incremental and file paths
 * share newContext(), feed() and finishInto(). Library failures that a digest's signature cannot
 * report end the process through fatalLibraryFailure, while file-system failures come back as
 * errors whose kind follows errno.
 */
#include "kit/crypto/digest.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "kit/crypto/crypto_error.h"
#include "kit/crypto/openssl_support.h"
#include "kit/foundation/unique_fd.h"

namespace kit::crypto {

namespace {

// Fetched once: an explicit fetch spares OpenSSL a provider look-up on every digest.
const EVP_MD* messageDigest(Algorithm algorithm)
{
    // The names below must stay in the order of Algorithm's enumerators, because the enum value
    // indexes this array. For example, Sha256 is 2 and so picks the "SHA256" entry. The fetched
    // digests are never freed.
    static std::array<EVP_MD*, 4> digests {};
    static std::once_flag once;
    // call_once has the first caller on any thread do the fetching while other callers wait for
    // it.
    std::call_once(once, [] {
        const char* names[] = { "MD5", "SHA1", "SHA256", "SHA512" };
        for (std::size_t i = 0; i < digests.size(); ++i) {
            digests[i] = EVP_MD_fetch(nullptr, names[i], nullptr);
            if (!digests[i])
                detail::fatalLibraryFailure(std::string("fetching digest ") + names[i]);
        }
    });
    return digests[static_cast<std::size_t>(algorithm)];
}

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// Either starts a context for the algorithm or aborts the process, so callers never receive a null
// context.
MdContext newContext(Algorithm algorithm)
{
    MdContext context(EVP_MD_CTX_new());
    if (!context || !EVP_DigestInit_ex2(context.get(), messageDigest(algorithm), nullptr))
        detail::fatalLibraryFailure("starting a digest");
    return context;
}

void feed(EVP_MD_CTX* context, const void* bytes, std::size_t size)
{
    // An empty piece is skipped without calling OpenSSL.
    if (size && !EVP_DigestUpdate(context, bytes, size))
        detail::fatalLibraryFailure("updating a digest");
}

Data finishInto(EVP_MD_CTX* context, Algorithm algorithm)
{
    // The output is sized from digestSize. Any other length reported by OpenSSL is treated as a
    // broken library rather than trimmed.
    std::vector<std::uint8_t> out(digestSize(algorithm));
    unsigned length = 0;
    if (!EVP_DigestFinal_ex(context, out.data(), &length) || length != out.size())
        detail::fatalLibraryFailure("finishing a digest");
    return Data(std::move(out));
}

// Produces a message such as "cannot open /path: No such file or directory", with the error kind
// derived from the same errno.
Error fileError(const char* what, const std::string& path, int error)
{
    return makeError(errorKindOfErrno(error), kErrorFile, std::string(what) + " " + path + ": " + std::strerror(error),
        kErrorDomain);
}

}

std::size_t digestSize(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Md5:
        return 16;
    case Algorithm::Sha1:
        return 20;
    case Algorithm::Sha256:
        return 32;
    case Algorithm::Sha512:
        return 64;
    }
    // Reached only for a value outside the four enumerators.
    return 0;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Two characters per byte, high nibble first: byte 0xA5 gives "a5", and empty input gives an
    // empty string.
    std::string out(bytes.size() * 2, '\0');
    char* cursor = out.data();
    for (unsigned char byte : bytes) {
        *cursor++ = kDigits[byte >> 4];
        *cursor++ = kDigits[byte & 0x0f];
    }
    return out;
}

Data digest(Algorithm algorithm, std::string_view bytes)
{
    std::vector<std::uint8_t> out(digestSize(algorithm));
    unsigned length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, messageDigest(algorithm), nullptr)
        || length != out.size())
        detail::fatalLibraryFailure("computing a digest");
    return Data(std::move(out));
}

std::string digestHex(Algorithm algorithm, std::string_view bytes) { return toHex(digest(algorithm, bytes)); }
std::string md5Hex(std::string_view bytes) { return digestHex(Algorithm::Md5, bytes); }
std::string sha1Hex(std::string_view bytes) { return digestHex(Algorithm::Sha1, bytes); }
std::string sha256Hex(std::string_view bytes) { return digestHex(Algorithm::Sha256, bytes); }
std::string sha512Hex(std::string_view bytes) { return digestHex(Algorithm::Sha512, bytes); }

// Keeps the OpenSSL context type out of digest.h, which only declares this struct.
struct Digest::Context {
    MdContext context;
};

Digest::Digest(Algorithm algorithm)
    : m_algorithm(algorithm)
    , m_context(std::make_unique<Context>(Context { newContext(algorithm) }))
{
}

Digest::~Digest() = default;
// A move transfers the context pointer and leaves the source without one, so only assignment or
// destruction applies to the moved-from object.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes) { feed(m_context->context.get(), bytes.data(), bytes.size()); }
void Digest::update(const void* bytes, std::size_t size) { feed(m_context->context.get(), bytes, size); }

Data Digest::finish()
{
    EVP_MD_CTX* context = m_context->context.get();
    // The same context is re-initialised after finishing, so the object can be fed again without a
    // new allocation. The next result covers only the bytes fed after this call.
    Data out = finishInto(context, m_algorithm);
    if (!EVP_DigestInit_ex2(context, messageDigest(m_algorithm), nullptr))
        detail::fatalLibraryFailure("restarting a digest");
    return out;
}

std::string Digest::finishHex() { return toHex(finish()); }

Result<Data> fileDigest(Algorithm algorithm, const std::string& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return fileError("cannot open", path, errno);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Large reads keep the system-call count low; the buffer is fed to the digest in place.
    constexpr std::size_t kReadSize = std::size_t(1) << 20;
    // The buffer is left uninitialised, since only the bytes each read fills in are fed to the
    // digest.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadSize);
    MdContext context = newContext(algorithm);
    for (;;) {
        // A read may return fewer than kReadSize bytes; only the bytes received are fed.
        ssize_t got = ::read(file.get(), buffer.get(), kReadSize);
        if (got < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            return fileError("cannot read", path, errno);
        }
        // End of file. An empty file arrives here on the first read and yields the digest of empty
        // input.
        if (got == 0)
            break;
        feed(context.get(), buffer.get(), static_cast<std::size_t>(got));
    }
    return finishInto(context.get(), algorithm);
}

Result<std::string> fileDigestHex(Algorithm algorithm, const std::string& path)
{
    Result<Data> raw = fileDigest(algorithm, path);
    // Errors from fileDigest pass through unchanged; only a successful result is converted to hex.
    if (!raw)
        return raw.error();
    return toHex(raw.value());
}

}
