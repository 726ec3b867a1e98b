#pragma once

#include <cstddef>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit::crypto {

// Bytes from OpenSSL's cryptographically secure generator.
Result<Data> randomBytes(std::size_t count);
Status fillRandom(void* buffer, std::size_t size);

}
