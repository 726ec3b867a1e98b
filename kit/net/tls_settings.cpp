/*
 * Validates and installs the process-wide TLS settings. setTlsSettings reads the CA file and the
 * client identity, checks both, builds a fresh immutable TlsState and then swaps it into the
 * never-destroyed holder under its mutex. Readers copy the shared pointer through currentTlsState,
 * so a snapshot already taken stays unchanged by a later swap. tlsSettings reports the paths and
 * passphrase from one such snapshot.
 */
#include "kit/net/tls_settings.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "kit/net/internal/tls_state.h"
#include "kit/net/url_error.h"

namespace kit::net {

namespace {

// Reads the whole file as raw bytes. It gives nullopt when the file cannot be opened or a read
// error occurs; an empty file gives an empty string, not nullopt.
std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return contents.str();
}

// True when the bytes are a PKCS#12 identity that opens with the passphrase.
bool opensAsPkcs12(const std::string& bytes, const std::string& passphrase)
{
    // d2i_PKCS12 advances the pointer it is given, so it gets this local copy rather than anything
    // tied to the string.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size()));
    if (!p12)
        return false;
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    // Success needs both a private key and a certificate. Both are freed right away because only
    // the check matters here, and the OpenSSL free functions accept null when parsing failed.
    bool ok = PKCS12_parse(p12, passphrase.c_str(), &key, &certificate, nullptr) == 1 && key && certificate;
    EVP_PKEY_free(key);
    X509_free(certificate);
    PKCS12_free(p12);
    return ok;
}

// Never destroyed: the network threads may read the settings while the process exits.
struct Holder {
    std::mutex mutex; // guards state
    std::shared_ptr<const internal::TlsState> state = std::make_shared<internal::TlsState>();
};

Holder& holder()
{
    static auto* instance = new Holder;
    return *instance;
}

}

Status setTlsSettings(const TlsSettings& settings)
{
    // The new state is built completely before it is published, so every early error return leaves
    // the installed state as it was.
    auto state = std::make_shared<internal::TlsState>();
    state->caFile = settings.caFile;
    state->clientCertificateFile = settings.clientCertificateFile;
    state->clientCertificatePassphrase = settings.clientCertificatePassphrase;
    if (!settings.caFile.empty()) {
        auto pem = readFile(settings.caFile);
        // The check only looks for a PEM certificate header. The bytes are kept exactly as read.
        if (!pem || pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            return makeError(ErrorKind::InvalidData, kUrlErrorUnknown, "The CA file cannot be read or holds no certificate.",
                kUrlErrorDomain);
        state->caPem = std::move(*pem);
    }
    if (!settings.clientCertificateFile.empty()) {
        auto bytes = readFile(settings.clientCertificateFile);
        if (!bytes || !opensAsPkcs12(*bytes, settings.clientCertificatePassphrase))
            return makeError(ErrorKind::InvalidData, kUrlErrorUnknown, "The client certificate cannot be read or opened.",
                kUrlErrorDomain);
        state->clientCertificateBytes = std::move(*bytes);
    }
    // The lock covers only the pointer swap. The file reads happen before it, so readers never
    // wait on disk.
    std::lock_guard lock(holder().mutex);
    holder().state = std::move(state);
    return {};
}

TlsSettings tlsSettings()
{
    // All three fields come from the same snapshot, so they stay consistent even if a set runs at
    // the same time.
    auto state = internal::currentTlsState();
    return TlsSettings { state->caFile, state->clientCertificateFile, state->clientCertificatePassphrase };
}

namespace internal {

std::shared_ptr<const TlsState> currentTlsState()
{
    std::lock_guard lock(holder().mutex);
    return holder().state;
}

}

}
