#pragma once

#include <string>

namespace fake {

struct TestCertificates {
    std::string caFile;   // the test CA's certificate (PEM)
    std::string certFile; // the server certificate for IP 127.0.0.1 and DNS localhost, signed by the CA
    std::string keyFile;  // the server's private key (PEM)
    // A client identity (PKCS#12: key and certificate signed by the CA), when one was asked for.
    std::string clientIdentityFile;
};

// Makes a throwaway CA and a server certificate (EC P-256 keys, fast even under sanitizers)
// and writes them into `dir`. Throws std::runtime_error when OpenSSL fails.
TestCertificates makeTestCertificates(const std::string& dir);
// The same, plus "client.p12" sealed with `clientPassphrase`, for a server that asks for client
// certificates signed by the CA.
TestCertificates makeTestCertificates(const std::string& dir, const std::string& clientPassphrase);

}
