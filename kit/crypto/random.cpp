/*
 * Draws bytes from OpenSSL's RAND_bytes in pieces small enough for its int length, either into a
 * caller's buffer or into new Data.
 */
#include "kit/crypto/random.h"

#include <algorithm>

#include <openssl/rand.h>

#include "kit/crypto/openssl_support.h"

namespace kit::crypto {

Status fillRandom(void* buffer, std::size_t size)
{
    auto* cursor = static_cast<unsigned char*>(buffer);
    // A size of 0 draws nothing and succeeds, so randomBytes(0) returns empty Data.
    while (size) {
        std::size_t piece = std::min(size, detail::kMaxChunk);
        if (RAND_bytes(cursor, static_cast<int>(piece)) != 1)
            return detail::libraryError("drawing random bytes");
        cursor += piece;
        size -= piece;
    }
    return {};
}

Result<Data> randomBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    if (Status filled = fillRandom(bytes.data(), bytes.size()); !filled)
        return filled.error();
    return Data(std::move(bytes));
}

}
