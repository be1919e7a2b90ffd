/*
 * Prepares the PEM files that the two TLS listeners load. ensureServerCertificate reuses what the
 * data folder holds and issues only what is absent, while makeUntrustedCertificate replaces its
 * pair on each call. Both write through a helper that throws on failure, so a caller that gets
 * file names back knows the writes succeeded.
 */
#include "Tls.h"

#include "CertificateAuthority.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace velmor::service {

namespace {

// A file that cannot be opened yields empty text here, not an exception.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const std::filesystem::path &path, const std::string &text, unsigned mode) {
    if (!writeFileAtomically(path.string(), text, mode))
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

TlsFiles ensureServerCertificate(const std::string &dataDir) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(dataDir) / "tls";
    fs::create_directories(dir);
    TlsFiles files{(dir / "ca.pem").string(), (dir / "server.pem").string(),
                   (dir / "server-key.pem").string()};
    const fs::path caKey = dir / "ca-key.pem";

    std::unique_ptr<CertificateAuthority> authority;
    // A CA needs both its halves to sign. With both present and a server file absent, the old CA
    // issues a new pair, so clients that trust it need no change; with either half gone, a new CA
    // is made and clients must load the new ca.pem.
    if (fs::exists(files.caFile) && fs::exists(caKey)) {
        if (fs::exists(files.certificateFile) && fs::exists(files.keyFile))
            return files;
        authority = std::make_unique<CertificateAuthority>(
            PemPair{readFile(files.caFile), readFile(caKey)});
    } else {
        authority = std::make_unique<CertificateAuthority>("velmor-service local CA");
        // Mode 0600 leaves private keys readable by their owner alone; certificates are public and
        // get 0644.
        write(caKey, authority->pem().privateKeyPem, 0600);
        write(files.caFile, authority->pem().certificatePem, 0644);
    }
    PemPair server = authority->issueServerCertificate({"localhost"}, {"127.0.0.1"});
    write(files.keyFile, server.privateKeyPem, 0600);
    write(files.certificateFile, server.certificatePem, 0644);
    return files;
}

TlsFiles makeUntrustedCertificate(const std::string &dataDir) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(dataDir) / "tls";
    fs::create_directories(dir);
    CertificateAuthority stranger("velmor-service untrusted CA");
    PemPair server = stranger.issueServerCertificate({"localhost"}, {"127.0.0.1"});
    // caFile stays empty because the CA exists only in this function and is never written out.
    TlsFiles files{{}, (dir / "untrusted.pem").string(), (dir / "untrusted-key.pem").string()};
    write(files.keyFile, server.privateKeyPem, 0600);
    write(files.certificateFile, server.certificatePem, 0644);
    return files;
}

} // namespace velmor::service
