/*
 * Turns OpenSSL's per-thread error queue either into kit::crypto errors, or into a message on
 * stderr followed by abort for failures that have nowhere to be reported. Both paths drain the
 * queue first.
 */
#include "kit/crypto/openssl_support.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/err.h>

#include "kit/crypto/crypto_error.h"

namespace kit::crypto::detail {

namespace {

std::string drainErrorQueue()
{
    std::string reasons;
    // ERR_get_error pops the oldest code and returns 0 once the queue is empty. Each reason is cut
    // to 255 characters, and the reasons are joined with "; ".
    while (unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        if (!reasons.empty())
            reasons += "; ";
        reasons += text;
    }
    return reasons;
}

}

Error makeCryptoError(int code, std::string message)
{
    std::string reasons = drainErrorQueue();
    // With an empty queue, the message stays exactly as given.
    if (!reasons.empty())
        message += " (" + reasons + ")";
    return makeError(code, std::move(message), kErrorDomain);
}

Error libraryError(std::string_view operation)
{
    return makeCryptoError(kErrorLibrary, "OpenSSL failed: " + std::string(operation));
}

void clearErrors() { ERR_clear_error(); }

void fatalLibraryFailure(std::string_view operation)
{
    std::string reasons = drainErrorQueue();
    std::fprintf(stderr, "kit::crypto: OpenSSL failed: %.*s %s\n", int(operation.size()), operation.data(),
        reasons.c_str());
    std::abort();
}

}
