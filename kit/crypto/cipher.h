#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit::crypto {

// Single DES in ECB mode with PKCS#7 padding; the key is exactly 8 bytes (parity bits are
// ignored). Decrypting input that is not whole 8-byte blocks, or whose padding is not valid,
// is an error.
Result<Data> desEcbEncrypt(std::string_view key, std::string_view plain);
Result<Data> desEcbDecrypt(std::string_view key, std::string_view cipherText);

// RC4 over bytes with a key of 1 to 256 bytes; encrypting and decrypting are the same.
Result<Data> rc4(std::string_view key, std::string_view input);

// Single DES and RC4 live in OpenSSL's legacy provider, loaded beside the default one into a
// library context of kit's own (so that TLS and the rest of the process never see legacy
// algorithms) on first use. Answers why it cannot be loaded, if it cannot.
Status legacyCiphersAvailable();

namespace detail {
// Loads the legacy provider from `moduleDirectory` into a throw-away context, so that a test
// can see the error a machine without it gets.
Status tryLegacyProviderIn(const std::string& moduleDirectory);
}

}
