/*
 * Seals and opens secrets with AES-256-GCM under a key file kept in the app home's Library folder.
 * seal() loads or creates the key, draws a random nonce, encrypts through gcm(), and returns the
 * prefix followed by Base64 of nonce, cipher text and tag. open() reverses these steps but never
 * creates a key. A new key is written to a temporary file and then linked into place, so racing
 * makers settle on one key. Each in-memory copy of the key lives in a KeyHolder that wipes it on
 * destruction.
 */
#include "kit/crypto/seal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/crypto/base64.h"
#include "kit/crypto/crypto_error.h"
#include "kit/crypto/openssl_support.h"
#include "kit/crypto/random.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/unique_fd.h"

namespace kit::crypto {

namespace {

// The prefix is also authenticated (as associated data), so that a later version cannot be
// passed off as this one.
constexpr std::string_view kPrefix = "kitseal1:";
// 32 bytes is the AES-256 key size; 12 bytes is GCM's standard nonce length and 16 its full tag
// length.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

// Wipes the key from memory when it goes.
struct KeyHolder {
    Key key {};
    ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

// One error covers tampering, truncation, bad Base64 and a wrong or missing key, so callers of
// open() cannot tell these cases apart.
Error broken()
{
    return makeError(ErrorKind::InvalidData, kErrorSealBroken, "sealed value is damaged or was sealed under another key",
        kErrorDomain);
}

// Without an errno the key file itself is wrong (damaged).
Error keyFileError(std::string what, int error = 0)
{
    // An error of 0 means there is no errno; the kind then becomes InvalidData and no system
    // reason is appended.
    if (error)
        what += std::string(": ") + std::strerror(error);
    ErrorKind kind = error ? errorKindOfErrno(error) : ErrorKind::InvalidData;
    return makeError(kind, kErrorKeyFile, "seal key file: " + what, kErrorDomain);
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size)
{
    while (size) {
        // write may store fewer bytes than asked. The loop advances past what was written and
        // retries after EINTR.
        ssize_t put = ::write(fd, bytes, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Answers: 1 read, 0 no such file, -1 error (in `error`).
int readKey(const std::string& path, Key& key, Error& error)
{
    // O_NOFOLLOW makes a key path that is a symbolic link fail to open, and that failure is
    // reported as an error.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return 0;
        error = keyFileError("cannot open " + path, errno);
        return -1;
    }
    std::size_t have = 0;
    unsigned char extra = 0;
    for (;;) {
        // Reads into the key until it is full, then one byte into `extra` only to learn whether
        // the file is longer. A 33-byte file stops with `have` at 33, a 31-byte file reaches end
        // of file at 31, and both are reported as damaged.
        unsigned char* into = have < key.size() ? key.data() + have : &extra;
        std::size_t room = have < key.size() ? key.size() - have : 1;
        ssize_t got = ::read(file.get(), into, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = keyFileError("cannot read " + path, errno);
            return -1;
        }
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
        if (have > key.size())
            break;
    }
    if (have != key.size()) {
        // Replacing it would silently lose every value sealed under it: report instead.
        error = keyFileError(path + " is damaged (not " + std::to_string(kKeySize) + " bytes)");
        return -1;
    }
    return 1;
}

// Writes a fresh key to a private temporary file, then links it into place: link() never
// replaces an existing file, so of two racers exactly one key wins and the loser reads it.
Status createKey(const std::string& path)
{
    Result<Data> suffix = randomBytes(8);
    if (!suffix)
        return suffix.error();
    // The temporary name is the path plus ".new-", the process id, "-" and eight hex digits, each
    // digit taken from the low four bits of a random byte. If two makers still pick the same name,
    // O_EXCL below makes the second one fail instead of sharing the file.
    std::string temporary = path + ".new-" + std::to_string(::getpid()) + "-";
    for (std::uint8_t byte : suffix.value().vector())
        temporary += "0123456789abcdef"[byte & 0x0f];

    KeyHolder fresh;
    if (Status drawn = fillRandom(fresh.key.data(), fresh.key.size()); !drawn)
        return drawn;
    {
        // O_EXCL refuses to reuse an existing file, and O_NOFOLLOW refuses a link at that name.
        UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.get() < 0)
            return keyFileError("cannot create " + temporary, errno);
        // fchmod sets exactly 0600 whatever the umask removed. fsync puts the key on disk before
        // it receives its real name.
        bool written = ::fchmod(file.get(), 0600) == 0 && writeAll(file.get(), fresh.key.data(), fresh.key.size())
            && ::fsync(file.get()) == 0;
        if (!written) {
            // errno is saved before unlink can overwrite it.
            int error = errno;
            ::unlink(temporary.c_str());
            return keyFileError("cannot write " + temporary, error);
        }
    }
    // errno is captured right after link, and the temporary is removed whether or not the link
    // succeeded. EEXIST counts as success: another maker's key is now in place, and the caller
    // reads that key.
    int linked = ::link(temporary.c_str(), path.c_str());
    int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked != 0 && linkError != EEXIST)
        return keyFileError("cannot create " + path, linkError);
    return {};
}

// Opening never makes a key: without one, nothing here was sealed.
Status loadKey(Key& key, bool create)
{
    std::string path = sealKeyPath();
    Error error;
    // At most two reads. The first finds no file and makes one; the second reads whichever key won
    // the link. If the file is gone again by the second read, the loop ends with an error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int found = readKey(path, key, error);
        if (found > 0)
            return {};
        if (found < 0)
            return error;
        // For open(), a missing key means the value cannot have been sealed here, so it is
        // reported as a broken seal.
        if (!create)
            return broken();
        if (Status made = createKey(path); !made)
            return made;
    }
    return keyFileError(path + " vanished while it was being made");
}

// One AES-256-GCM pass; on decryption `tag` is checked, on encryption it is written.
bool gcm(bool encrypt, const Key& key, const unsigned char* nonce, std::string_view input, unsigned char* output,
    unsigned char* tag)
{
    // Fetched once from the default library context, under thread-safe static initialisation, and
    // never freed.
    static EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    detail::CipherContext context(EVP_CIPHER_CTX_new());
    if (!aes || !context)
        return false;
    int on = encrypt ? 1 : 0;
    int length = 0;
    // Key and nonce are set in a single init call. The update with a null output feeds the prefix
    // as associated data, so the tag covers the prefix too.
    if (!EVP_CipherInit_ex2(context.get(), aes, key.data(), nonce, on, nullptr)
        || !EVP_CipherUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kPrefix.data()),
            static_cast<int>(kPrefix.size())))
        return false;
    for (std::size_t offset = 0; offset < input.size();) {
        std::size_t piece = std::min(input.size() - offset, detail::kMaxChunk);
        // GCM outputs exactly as many bytes as it takes in, so each piece is written at the same
        // offset in the output as in the input.
        if (!EVP_CipherUpdate(context.get(), output + offset, &length,
                reinterpret_cast<const unsigned char*>(input.data() + offset), static_cast<int>(piece)))
            return false;
        offset += piece;
    }
    // On decryption, the expected tag must be set before the final step, because the final step is
    // where a mismatch is detected.
    if (!encrypt && !EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, int(kTagSize), tag))
        return false;
    // For GCM the final step produces no further bytes.
    if (!EVP_CipherFinal_ex(context.get(), output + input.size(), &length))
        return false;
    // On encryption, the tag can only be read out after finishing.
    return !encrypt || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, int(kTagSize), tag);
}

}

std::string sealKeyPath() { return AppHome::library() + "/kit.sealkey"; }

// substr stops at the end of a shorter text, so any text shorter than the prefix compares unequal.
bool isSealed(std::string_view text) { return text.substr(0, kPrefix.size()) == kPrefix; }

Result<std::string> seal(std::string_view plain)
{
    KeyHolder holder;
    if (Status loaded = loadKey(holder.key, true); !loaded)
        return loaded.error();

    // The body holds a 12-byte nonce, cipher text as long as the plain text, and a 16-byte tag.
    // For example, 5 bytes of plain text give a 33-byte body, which is 44 Base64 characters, or 53
    // characters with the 9-character prefix.
    std::string body(kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(body.data());
    // Each seal draws its own nonce, so sealing the same text twice gives different output.
    if (Status drawn = fillRandom(bytes, kNonceSize); !drawn)
        return drawn.error();
    if (!gcm(true, holder.key, bytes, plain, bytes + kNonceSize, bytes + kNonceSize + plain.size()))
        return detail::libraryError("sealing");
    return std::string(kPrefix) + base64Encode(body);
}

Result<std::string> open(std::string_view sealed)
{
    if (!isSealed(sealed))
        return makeError(kErrorNotSealed, "text is not a sealed value", kErrorDomain);
    // Decoding uses the default Refuse mode, so whitespace inside sealed text fails to decode and
    // is reported as broken.
    Result<Data> body = base64Decode(sealed.substr(kPrefix.size()));
    // A body shorter than nonce plus tag (28 bytes) cannot hold a value. Sealing empty plain text
    // gives exactly 28 bytes.
    if (!body || body.value().size() < kNonceSize + kTagSize)
        return broken();

    KeyHolder holder;
    // The key is loaded only after the format checks, so malformed text is rejected without
    // touching the key file.
    if (Status loaded = loadKey(holder.key, false); !loaded)
        return loaded.error();

    std::vector<std::uint8_t>& bytes = body.value().vector();
    std::size_t length = bytes.size() - kNonceSize - kTagSize;
    std::string plain(length, '\0');
    std::string_view cipherText(reinterpret_cast<const char*>(bytes.data() + kNonceSize), length);
    // The tag is the body's last 16 bytes, right after the cipher text.
    if (!gcm(false, holder.key, bytes.data(), cipherText, reinterpret_cast<unsigned char*>(plain.data()),
            bytes.data() + kNonceSize + length)) {
        // OpenSSL's queued reasons are dropped, so a later error does not report this
        // authentication failure as its cause.
        detail::clearErrors();
        return broken();
    }
    return plain;
}

}
