// The service's certificates, in the data folder: a CA made on first start and reused after,
// the server certificate it issues for 127.0.0.1 and localhost, and a certificate from a CA
// that nobody trusts, for the listener that tests the client's refusal of it.
#pragma once

#include <string>

namespace velmor::service {

struct TlsFiles {
    std::string caFile; // the CA a client must trust (empty for the untrusted pair)
    std::string certificateFile;
    std::string keyFile;
};

TlsFiles ensureServerCertificate(const std::string &dataDir);
// Made afresh at each start; its CA is thrown away, so no client can come to trust it.
TlsFiles makeUntrustedCertificate(const std::string &dataDir);

} // namespace velmor::service
