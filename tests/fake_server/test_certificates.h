#pragma once

#include <string>

namespace fake {

struct TestCertificates {
    std::string caFile;   // the test CA's certificate (PEM)
    std::string certFile; // the server certificate for IP 127.0.0.1 and DNS localhost, signed by the CA
    std::string keyFile;  // the server's private key (PEM)
};

// Makes a throwaway CA and a server certificate (EC P-256 keys, fast even under sanitizers)
// and writes them into `dir`. Throws std::runtime_error when OpenSSL fails.
TestCertificates makeTestCertificates(const std::string& dir);

}
