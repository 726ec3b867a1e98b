/*
 * Generates a throwaway certificate authority and a server certificate with OpenSSL, plus a client
 * identity when a passphrase is given, and writes them as files into one folder. Each certificate
 * gets a fresh P-256 EC key. makeCertificate builds and signs one X.509 v3 certificate whose
 * extensions depend on its role: the authority signs itself, and the others are signed with the
 * authority's key. The authority and server certificates are written as PEM through writePem, and
 * the server key as unencrypted PEM readable by its owner only. The client key and certificate go
 * into one passphrase-sealed PKCS#12 file, and every OpenSSL or file failure becomes a
 * std::runtime_error through check.
 */
#include "fake_server/test_certificates.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fake {

namespace {

// Deleters that let unique_ptr release OpenSSL objects with OpenSSL's own free functions.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Every failure path in this file goes through here, so callers see one exception type with a
// common message prefix.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

Key makeKey()
{
    // EVP_EC_gen answers null on failure, and the check turns that into an exception.
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key generation failed");
    return key;
}

// Builds one extension from OpenSSL's text form, such as "critical,CA:TRUE", and appends it. The
// context names the issuer, which "keyid:always" reads its key identifier from, and the
// certificate itself, whose public key "hash" uses, so the public key must already be set.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension rejected");
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    // Freed before the check so that a failed add does not leak the extension.
    X509_EXTENSION_free(extension);
    check(added, "extension not added");
}

// Picks the extension set in makeCertificate: only Authority may sign certificates, and Server and
// Client differ in extended key usage.
enum class Role { Authority, Server, Client };

// A null issuer makes the certificate self-signed: signer falls back to the certificate itself, so
// the issuer name equals the subject name, and issuerKey must then be the certificate's own key.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, Role role)
{
    Certificate certificate(X509_new());
    check(certificate != nullptr, "X509_new failed");
    X509* c = certificate.get();
    // The value 2 means X.509 v3, which the extensions below require.
    check(X509_set_version(c, 2) == 1, "version");

    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // A DER INTEGER with its top bit set would read as negative, so clearing it keeps the 128-bit
    // random serial positive.
    serial[0] &= 0x7F; // positive
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c)), "serial");
    BN_free(number);

    // Valid from one hour before now, so a verifier whose clock runs slightly behind still accepts
    // it, until 7 × 24 × 3600 = 604800 seconds (one week) ahead.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
    check(X509_set_pubkey(c, key) == 1, "public key");

    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tolvar tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : c;
    check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");

    addExtension(c, signer, NID_subject_key_identifier, "hash");
    // The authority is self-signed, so it carries no authority key identifier, only CA:TRUE and
    // the right to sign certificates and CRLs.
    if (role == Role::Authority) {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, signer, NID_key_usage, "critical,digitalSignature");
        if (role == Role::Server) {
            addExtension(c, signer, NID_ext_key_usage, "serverAuth");
            addExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        } else {
            addExtension(c, signer, NID_ext_key_usage, "clientAuth");
        }
    }
    // X509_sign returns the signature's length, so only a positive value means success.
    check(X509_sign(c, issuerKey, EVP_sha256()) > 0, "signing failed");
    return certificate;
}

// Creating the file through open with an explicit mode means a key file is 0600 from its first
// byte. The mode applies only when the file is new, and an existing file keeps its permissions.
// The write callback returns its own success, and fclose's result is folded in so that a failed
// final flush also counts.
template<typename Write>
void writePem(const std::string& path, mode_t mode, Write write)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    check(fd >= 0, "cannot write a PEM file");
    FILE* file = ::fdopen(fd, "w");
    // When fdopen fails, the descriptor is still open, so it is closed here before the check
    // throws.
    if (!file)
        ::close(fd);
    check(file != nullptr, "cannot write a PEM file");
    bool ok = write(file);
    ok = std::fclose(file) == 0 && ok;
    check(ok, "PEM write failed");
}

}

namespace {

// Makes a client key and a client certificate signed by the authority, and seals both under the
// passphrase with the friendly name "client". The DER bytes are written to path with mode 0600.
// The zero arguments leave algorithms, iteration and MAC counts to OpenSSL's defaults.
void writeClientIdentity(const std::string& path, X509* authority, EVP_PKEY* authorityKey, const std::string& passphrase)
{
    auto key = makeKey();
    auto certificate = makeCertificate(key.get(), "Tolvar test client", authority, authorityKey, Role::Client);
    PKCS12* bundle = PKCS12_create(passphrase.c_str(), "client", key.get(), certificate.get(), nullptr, 0, 0, 0, 0, 0);
    check(bundle != nullptr, "PKCS#12 creation failed");
    unsigned char* bytes = nullptr;
    // i2d_PKCS12 allocates the output buffer itself, and it is released with OPENSSL_free after
    // the write.
    int length = i2d_PKCS12(bundle, &bytes);
    PKCS12_free(bundle);
    check(length > 0, "PKCS#12 encoding failed");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as a failure, and so does a failing close.
    bool written = fd >= 0 && ::write(fd, bytes, std::size_t(length)) == length;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    OPENSSL_free(bytes);
    check(written, "cannot write the client identity");
}

// Shared body of both public overloads. A null passphrase skips the client identity and leaves
// clientIdentityFile empty. create_directories does not fail when dir already exists, and the one
// authority key signs the server certificate and the client certificate.
TestCertificates makeCertificates(const std::string& dir, const std::string* clientPassphrase)
{
    std::filesystem::create_directories(dir);
    auto authorityKey = makeKey();
    auto authority = makeCertificate(authorityKey.get(), "Tolvar Test CA", nullptr, authorityKey.get(), Role::Authority);
    auto serverKey = makeKey();
    auto server = makeCertificate(serverKey.get(), "localhost", authority.get(), authorityKey.get(), Role::Server);

    // The file names inside dir are fixed, so a second call on the same folder overwrites the
    // earlier files.
    TestCertificates files { dir + "/test-ca.pem", dir + "/server-cert.pem", dir + "/server-key.pem", {} };
    writePem(files.caFile, 0644, [&](FILE* f) { return PEM_write_X509(f, authority.get()) == 1; });
    writePem(files.certFile, 0644, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
    writePem(files.keyFile, 0600, [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    if (clientPassphrase) {
        files.clientIdentityFile = dir + "/client.p12";
        writeClientIdentity(files.clientIdentityFile, authority.get(), authorityKey.get(), *clientPassphrase);
    }
    return files;
}

}

TestCertificates makeTestCertificates(const std::string& dir)
{
    return makeCertificates(dir, nullptr);
}

TestCertificates makeTestCertificates(const std::string& dir, const std::string& clientPassphrase)
{
    return makeCertificates(dir, &clientPassphrase);
}

}
