#pragma once

#include <memory>
#include <string>

namespace kit::net::internal {

// What the network threads apply to each transfer: one snapshot, replaced as a whole.
struct TlsState {
    std::string caFile;
    std::string caPem; // the CA file's contents, empty when none is set
    std::string clientCertificateFile;
    std::string clientCertificateBytes; // the PKCS#12 file, read when the settings were set
    std::string clientCertificatePassphrase;
};

std::shared_ptr<const TlsState> currentTlsState();

}
