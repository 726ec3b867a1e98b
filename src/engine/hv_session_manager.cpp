/*
 * Provides the engine's single session: one instance for the life of the process, a serial queue
 * made lazily, and a send helper that starts a network operation and routes both completion
 * outcomes to one callback. It also checks PKCS#12 bytes before a client identity is installed.
 * useClientIdentity reads the file and opens it with extractP12Data, and only after that succeeds
 * does it write the path and passphrase into the kit's TLS settings.
 */
#include "engine/hv_session_manager.h"

#include <openssl/pkcs12.h>

#include <fstream>
#include <iterator>

#include "kit/net/tls_settings.h"

HVSessionManager& HVSessionManager::sessionManagerInstance()
{
    // Allocated on first call and never deleted, so the reference stays valid until exit.
    static HVSessionManager* instance = new HVSessionManager();
    return *instance;
}

std::shared_ptr<kit::dispatch::Queue> HVSessionManager::getSessionManager(HVTransferDirection)
{
    // call_once makes the queue exactly once, even if first calls race. The direction argument is
    // ignored.
    std::call_once(m_once, [this] { m_queue = kit::dispatch::serial("engine session"); });
    return m_queue;
}

std::shared_ptr<kit::net::Operation> HVSessionManager::send(kit::net::Request request, OnReply onReply)
{
    auto operation = kit::net::Operation::create(std::move(request));
    operation->setCompletionQueue(nullptr); // the main queue
    // The callback sits behind a shared_ptr so that both completion lambdas share one copy of it.
    auto reply = std::make_shared<OnReply>(std::move(onReply));
    // The failure lambda drops the error; the callback reads the outcome from the operation
    // itself.
    operation->setCompletion([reply](kit::net::Operation& done) { (*reply)(done); },
        [reply](kit::net::Operation& done, const kit::Error&) { (*reply)(done); });
    operation->start();
    return operation;
}

int HVSessionManager::extractP12Data(const kit::Data& certificate, const std::string& passphrase)
{
    const unsigned char* bytes = certificate.bytes();
    // d2i advances the pointer it is given, so a local copy is passed rather than the Data's own
    // pointer. Bytes that do not parse as DER PKCS#12 give -1.
    PKCS12* p12 = d2i_PKCS12(nullptr, &bytes, long(certificate.size()));
    if (!p12)
        return -1;
    EVP_PKEY* key = nullptr;
    X509* identity = nullptr;
    // Gives -2 when parsing fails, for example with a wrong passphrase, or when it yields no key
    // or no certificate. The key and certificate are only checked, then freed; both free functions
    // accept null.
    int status = PKCS12_parse(p12, passphrase.c_str(), &key, &identity, nullptr) == 1 && key && identity ? 0 : -2;
    EVP_PKEY_free(key);
    X509_free(identity);
    PKCS12_free(p12);
    return status;
}

kit::Status HVSessionManager::useClientIdentity(const std::string& p12Path, const std::string& passphrase)
{
    std::ifstream in(p12Path, std::ios::binary);
    if (!in)
        return kit::makeError(-1, "cannot read the client identity " + p12Path);
    // Reads the whole file into memory before checking it.
    std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (extractP12Data(kit::Data(std::move(bytes)), passphrase) != 0)
        return kit::makeError(-2, "the client identity does not open with its passphrase");
    // Copies the current settings and changes only the two client-certificate fields, so every
    // other TLS setting is kept.
    auto settings = kit::net::tlsSettings();
    settings.clientCertificateFile = p12Path;
    settings.clientCertificatePassphrase = passphrase;
    return kit::net::setTlsSettings(settings);
}
