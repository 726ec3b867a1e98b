#pragma once

#include <string>

#include "kit/foundation/result.h"

namespace kit::net {

// Process-wide TLS settings. Peers are always verified (chain and host name) against the
// system's certificate store; a CA file adds certificates to that store, it never replaces it.
struct TlsSettings {
    std::string caFile;                      // PEM certificates to trust beside the system's
    std::string clientCertificateFile;       // PKCS#12 identity offered when a server asks
    std::string clientCertificatePassphrase; // never logged
};

// Takes effect for requests started afterwards; the CA file is read now. On an error the
// settings stay as they were.
Status setTlsSettings(const TlsSettings& settings);
TlsSettings tlsSettings();

}
