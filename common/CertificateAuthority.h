// A throw-away certificate authority: makes a CA and server certificates for loopback names, in
// PEM, with OpenSSL. Used by the test fixture server and the stand-in service.
#pragma once

#include <string>
#include <vector>

namespace velmor {

struct PemPair {
    std::string certificatePem;
    std::string privateKeyPem;
};

class CertificateAuthority {
  public:
    // Makes a new CA key and self-signed certificate with the given common name.
    explicit CertificateAuthority(const std::string &commonName);
    // Restores a CA from its PEM texts (as saved by the service in its data folder).
    explicit CertificateAuthority(const PemPair &saved);
    ~CertificateAuthority();
    CertificateAuthority(const CertificateAuthority &) = delete;
    CertificateAuthority &operator=(const CertificateAuthority &) = delete;

    const PemPair &pem() const { return m_pem; }

    // Issues a server certificate for the given DNS names and IP addresses (subjectAltName),
    // valid for validDays.
    PemPair issueServerCertificate(const std::vector<std::string> &dnsNames,
                                   const std::vector<std::string> &ipAddresses,
                                   int validDays = 825) const;

  private:
    struct Impl;
    Impl *m_impl;
    PemPair m_pem;
};

// Writes text to path atomically (temporary file in the same folder, then rename) with the given
// permission bits. Returns false on failure.
bool writeFileAtomically(const std::string &path, const std::string &text, unsigned mode = 0644);

} // namespace velmor
