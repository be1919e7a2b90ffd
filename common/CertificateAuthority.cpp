/*
 * Makes or restores a certificate authority with OpenSSL, issues server certificates signed by it,
 * and writes files so that a reader finds either the old or the new content. Both the authority
 * and its server certificates start in makeCertificate, which leaves the issuer, extensions and
 * signature to the caller. Signing has to come last, because the signature covers all the other
 * fields. Keys and certificates leave as PEM text, while the OpenSSL objects stay inside.
 */
#include "CertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

namespace {

EVP_PKEY *makeKey() {
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("cannot generate a key");
    return key;
}

std::string toPem(X509 *certificate) {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    // data points into the BIO's own memory, so the text is copied into pem before BIO_free.
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string toPem(EVP_PKEY *key) {
    BIO *bio = BIO_new(BIO_s_mem());
    // With no cipher and no passphrase given, the PEM holds the key unencrypted.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

// Builds the extension from OpenSSL's text form of its value. The context supplies the
// certificates that some values are worked out from: "hash" for the subject key identifier needs
// the public key already set on certificate.
void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("cannot make a certificate extension");
    // X509_add_ext stores a copy, at the end because of the -1, so the original is still ours to
    // free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Returns an unsigned certificate that the caller must free. The key is still the caller's too,
// since the certificate holds its own reference to it.
X509 *makeCertificate(EVP_PKEY *key, const std::string &commonName, int validDays) {
    X509 *certificate = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial within 16 bytes when encoded as a positive ASN.1
    // integer; a first byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    // Starting an hour in the past lets a peer whose clock runs slightly behind accept a fresh
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    // 825 days give 71,280,000 seconds, counted from now and not from the start of validity.
    X509_gmtime_adj(X509_getm_notAfter(certificate), 60L * 60 * 24 * validDays);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1,
                               0);
    return certificate;
}

} // namespace

// Owns both OpenSSL objects. Their free functions accept null, so a half-filled Impl can be
// deleted.
struct CertificateAuthority::Impl {
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    ~Impl() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

CertificateAuthority::CertificateAuthority(const std::string &commonName) : m_impl(new Impl) {
    m_impl->key = makeKey();
    m_impl->certificate = makeCertificate(m_impl->key, commonName, 3650);
    // Issuer and subject are the same name, and the certificate is signed with its own key, which
    // makes it a self-signed root.
    X509_set_issuer_name(m_impl->certificate, X509_get_subject_name(m_impl->certificate));
    addExtension(m_impl->certificate, m_impl->certificate, NID_basic_constraints,
                 "critical,CA:TRUE");
    addExtension(m_impl->certificate, m_impl->certificate, NID_key_usage,
                 "critical,keyCertSign,cRLSign");
    addExtension(m_impl->certificate, m_impl->certificate, NID_subject_key_identifier, "hash");
    X509_sign(m_impl->certificate, m_impl->key, EVP_sha256());
    m_pem = {toPem(m_impl->certificate), toPem(m_impl->key)};
}

// Keeps the given PEM texts as they are, so pem() returns exactly what was saved.
CertificateAuthority::CertificateAuthority(const PemPair &saved) : m_impl(new Impl), m_pem(saved) {
    BIO *bio =
        BIO_new_mem_buf(saved.certificatePem.data(), static_cast<int>(saved.certificatePem.size()));
    m_impl->certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(saved.privateKeyPem.data(), static_cast<int>(saved.privateKeyPem.size()));
    m_impl->key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!m_impl->certificate || !m_impl->key) {
        // The destructor does not run for a constructor that throws, so whichever half was read is
        // freed here.
        delete m_impl;
        throw std::runtime_error("cannot read the saved certificate authority");
    }
}

CertificateAuthority::~CertificateAuthority() {
    delete m_impl;
}

// Makes a new key for each certificate; the private key leaves only in the returned pair. The
// common name is the first DNS name, else the first IP address, else "server".
PemPair CertificateAuthority::issueServerCertificate(const std::vector<std::string> &dnsNames,
                                                     const std::vector<std::string> &ipAddresses,
                                                     int validDays) const {
    EVP_PKEY *key = makeKey();
    std::string commonName =
        dnsNames.empty() ? (ipAddresses.empty() ? "server" : ipAddresses[0]) : dnsNames[0];
    X509 *certificate = makeCertificate(key, commonName, validDays);
    X509_set_issuer_name(certificate, X509_get_subject_name(m_impl->certificate));
    std::string altNames;
    for (const auto &dns : dnsNames)
        altNames += (altNames.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto &ip : ipAddresses)
        altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
    addExtension(certificate, m_impl->certificate, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, m_impl->certificate, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate, m_impl->certificate, NID_ext_key_usage, "serverAuth");
    if (!altNames.empty())
        addExtension(certificate, m_impl->certificate, NID_subject_alt_name, altNames.c_str());
    X509_sign(certificate, m_impl->key, EVP_sha256());
    PemPair pair{toPem(certificate), toPem(key)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return pair;
}

// The temporary file lies beside the target because rename can replace a file in one step only
// within a file system. On failure the target keeps its old content.
bool writeFileAtomically(const std::string &path, const std::string &text, unsigned mode) {
    std::string temporary = path + ".tmp-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file for its owner alone; the requested mode is set before any content
    // is written.
    bool ok = fchmod(fd, mode) == 0;
    size_t written = 0;
    // write may take only part of the text: if 4096 of 10000 bytes go first, the next call starts
    // at offset 4096 with 5904 left.
    while (ok && written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            ok = false;
        else
            written += static_cast<size_t>(n);
    }
    // The content must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is closed even after an earlier failure.
    ok = (close(fd) == 0) && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

} // namespace velmor
