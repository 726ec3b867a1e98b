#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/result.h"

namespace kit::crypto {

// Sealing of secrets at rest: AES-256-GCM under a random per-installation key. The key is a
// 32-byte file, "kit.sealkey" in kit::AppHome::library(), made with mode 0600 on first use; two
// threads or processes racing to make it agree on one key. A sealed value is text: a version
// prefix, then Base64 of nonce, cipher text and tag. open() refuses a tampered or truncated
// value and one sealed under another installation's key.
Result<std::string> seal(std::string_view plain);
Result<std::string> open(std::string_view sealed);

// Whether the text carries the sealing prefix (it may still fail to open).
bool isSealed(std::string_view text);

// Where the key is kept (under the current app home).
std::string sealKeyPath();

}
