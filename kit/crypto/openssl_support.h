#pragma once

// Private to kit/crypto's .cpp files: it brings OpenSSL headers in.

#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "kit/foundation/result.h"

namespace kit::crypto::detail {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// An error of kit::crypto's domain; OpenSSL's own error queue of this thread is appended to the
// message and emptied, so that a later failure does not report a stale reason.
Error makeCryptoError(int code, std::string message);
Error libraryError(std::string_view operation);
void clearErrors();

// EVP takes int lengths: inputs are fed in pieces no larger than this.
inline constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

// Ends the process on a failure that only a broken OpenSSL installation can cause, where the
// caller's signature has no room for an error (one-shot digests).
[[noreturn]] void fatalLibraryFailure(std::string_view operation);

}
