#pragma once

namespace kit::crypto {

// Error domain and codes of kit::crypto's failures (kit::Error::domain / code).
inline constexpr const char* kErrorDomain = "kit.crypto";

enum ErrorCode : int {
    kErrorLibrary = 1,          // OpenSSL refused an operation it should not refuse
    kErrorLegacyUnavailable,    // single DES and RC4 need OpenSSL's legacy provider
    kErrorBadKey,               // wrong key length
    kErrorBadInput,             // malformed input (length, alphabet, framing)
    kErrorBadPadding,           // decrypted padding is not valid PKCS#7
    kErrorFile,                 // a file could not be opened, read or written
    kErrorKeyFile,              // the sealing key file is missing, damaged or unusable
    kErrorNotSealed,            // the text does not start with the sealing prefix
    kErrorSealBroken,           // tampered, truncated, or sealed under another key
};

}
