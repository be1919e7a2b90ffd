/*
 * Runs blocking OpenSSL conversations on plain threads: the constructor loads a certificate, binds
 * a loopback port and starts the accept thread, which gives each connection a thread of its own.
 * That thread parses requests one after the other, passes each to answer(), and writes the reply
 * with whatever delay, stall or cut it asks for. Routes, recorded requests, open sockets and the
 * stop flag are shared between the test's thread and the server's threads under one mutex. The
 * certificates come from two authorities built on first use and shared by every server in the
 * process.
 */
#include "FixtureServer.h"

#include "CertificateAuthority.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace velmor::test {

namespace {

// localhost and the test host names: curl takes every name below localhost to the loopback
// address, so they all reach the fixture.
std::vector<std::string> trustedServerNames() {
    std::vector<std::string> names{"localhost"};
    for (const std::string &name : testHostNames())
        names.push_back(name);
    return names;
}

// Members initialise in declaration order, so each authority must stay above the server
// certificate it issues.
struct TestAuthorities {
    CertificateAuthority trusted{"Velmor test CA"};
    CertificateAuthority stranger{"Unknown CA"};
    PemPair trustedServer = trusted.issueServerCertificate(trustedServerNames(), {"127.0.0.1"});
    PemPair strangerServer = stranger.issueServerCertificate({"localhost"}, {"127.0.0.1"});
    std::string caFile;

    TestAuthorities() {
        // The process id in the folder name keeps test programs running at the same time from
        // overwriting or removing each other's file.
        auto folder =
            std::filesystem::temp_directory_path() / ("velmor-test-ca-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        caFile = (folder / "ca.pem").string();
        if (!writeFileAtomically(caFile, trusted.pem().certificatePem))
            throw std::runtime_error("cannot write the test CA file");
    }
    ~TestAuthorities() { std::filesystem::remove_all(std::filesystem::path(caFile).parent_path()); }
};

// Built on first use and destroyed at process exit, which is when the certificate folder is
// removed.
TestAuthorities &authorities() {
    static TestAuthorities instance;
    return instance;
}

// Takes one line off the front of buffer, without its CRLF, and reads more only when no complete
// line is there. Bytes read past the line stay in buffer for the next call: after "A: 1\r\nB:" the
// line is "A: 1" and "B:" remains. False means the connection ended or failed first.
bool readLine(SSL *ssl, std::string &buffer, std::string &line) {
    for (;;) {
        auto end = buffer.find("\r\n");
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        char chunk[4096];
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// A size of zero succeeds without calling SSL_write, so an empty body needs no special case.
bool writeAll(SSL *ssl, const char *data, size_t size) {
    while (size > 0) {
        int n = SSL_write(ssl, data, static_cast<int>(size));
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

const char *reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// The first match wins when a header is repeated. A header sent with an empty value gives an empty
// string, an absent one gives nullopt.
std::optional<std::string> RecordedRequest::header(const std::string &name) const {
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return std::nullopt;
}

const std::string &testCaFile() {
    return authorities().caFile;
}

const std::vector<std::string> &testHostNames() {
    static const std::vector<std::string> names{
        "velmor.localhost",         "api.velmor.localhost", "storage.velmor.localhost",
        "s1.cdn.velmor.localhost",  "xvelmor.localhost",    "cdn.elsewhere.localhost",
        "media.elsewhere.localhost"};
    return names;
}

CannedReply jsonReply(const std::string &json, int status) {
    CannedReply reply;
    reply.status = status;
    reply.body = json;
    return reply;
}

// Defined here so that the header needs no OpenSSL; the server's constructor and destructor must
// come after it, because unique_ptr needs the complete type.
struct FixtureServer::Tls {
    SSL_CTX *context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

FixtureServer::FixtureServer(Trust trust) : m_tls(std::make_unique<Tls>()) {
    // A client that gives up mid-reply must not take the test process with it.
    signal(SIGPIPE, SIG_IGN);
    const PemPair &pair =
        trust == Trust::Trusted ? authorities().trustedServer : authorities().strangerServer;
    m_tls->context = SSL_CTX_new(TLS_server_method());
    BIO *bio =
        BIO_new_mem_buf(pair.certificatePem.data(), static_cast<int>(pair.certificatePem.size()));
    X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(pair.privateKeyPem.data(), static_cast<int>(pair.privateKeyPem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // The context takes its own references to the certificate and key, so the local ones are
    // released right after.
    SSL_CTX_use_certificate(m_tls->context, certificate);
    SSL_CTX_use_PrivateKey(m_tls->context, key);
    X509_free(certificate);
    EVP_PKEY_free(key);

    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname() below reads back which one, so
    // servers can run side by side.
    address.sin_port = 0;
    if (bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 128) != 0)
        throw std::runtime_error("fixture server cannot listen");
    socklen_t length = sizeof address;
    getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last: the thread uses the listening socket without the lock, so that must be ready
    // before it runs.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// Stops in a fixed order: the flag wakes delayed and stalled replies, the socket shutdowns end
// blocked reads, and the accept thread is joined before the connection threads are collected, so
// no new one can be added after that.
FixtureServer::~FixtureServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    shutdown(m_listenFd, SHUT_RDWR);
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_openSockets)
            shutdown(fd, SHUT_RDWR);
    }
    m_acceptThread.join();
    close(m_listenFd);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // Moved out so that the joins happen without the lock, which every connection thread needs
        // in order to finish; joining while holding it would deadlock.
        threads.swap(m_connectionThreads);
    }
    for (auto &thread : threads)
        thread.join();
}

std::string FixtureServer::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

void FixtureServer::route(const std::string &path, CannedReply reply) {
    // The reply is captured by value, so every request to this path gets a copy of the same one.
    route(path, [reply](const RecordedRequest &) { return reply; });
}

void FixtureServer::route(const std::string &path, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_routes.emplace_back(path, std::move(handler));
}

void FixtureServer::fallback(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(handler);
}

std::vector<RecordedRequest> FixtureServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t FixtureServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void FixtureServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void FixtureServer::acceptLoop() {
    for (;;) {
        pollfd waiting{m_listenFd, POLLIN, 0};
        // The timeout makes the loop look at the stop flag about every 100 ms even when no client
        // connects.
        int ready = poll(&waiting, 1, 100);
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (ready <= 0)
            continue;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_openSockets.push_back(fd);
        // Finished threads stay in this list until the destructor joins them.
        m_connectionThreads.emplace_back([this, fd] { serveConnection(fd); });
    }
}

// True means the whole delay passed. A negative delay waits for the stop itself and so gives
// false. The predicate also covers a stop that came before the wait began.
bool FixtureServer::waitUntilStopped(int delayMs) {
    std::unique_lock lock(m_mutex);
    if (delayMs < 0) {
        m_stopped.wait(lock, [this] { return m_stopping; });
        return false;
    }
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(delayMs),
                               [this] { return m_stopping; });
}

CannedReply FixtureServer::answer(const RecordedRequest &request) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the handler runs, so a handler that asks for requests() finds its own
        // request there.
        m_requests.push_back(request);
        // Searched from the newest route back, so a test can replace an earlier answer by routing
        // the same path again.
        for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it)
            if (it->first == request.path()) {
                handler = it->second;
                break;
            }
        if (!handler)
            handler = m_fallback;
    }
    // Called on the connection's thread with the lock released, so a handler may call the server's
    // own methods, and a slow one does not hold up other connections.
    if (handler)
        return handler(request);
    return jsonReply(R"({"error":{"name":"not-found","message":"no such path"}})", 404);
}

void FixtureServer::serveConnection(int fd) {
    SSL *ssl = SSL_new(m_tls->context);
    SSL_set_fd(ssl, fd);
    // Kept across requests, since one read can bring the start of the next request too. Both are
    // declared before the first goto because C++ forbids jumping forward over their
    // initialisation.
    std::string buffer, line;
    if (SSL_accept(ssl) != 1)
        goto done;
    for (;;) {
        RecordedRequest request;
        if (!readLine(ssl, buffer, line))
            goto done;
        {
            // The target lies between the first and last space: in "GET /a?b=1 HTTP/1.1" these are
            // at 3 and 10, giving the six characters "/a?b=1". A line with fewer than two spaces
            // ends the connection.
            auto firstSpace = line.find(' ');
            auto lastSpace = line.rfind(' ');
            if (firstSpace == std::string::npos || lastSpace == firstSpace)
                goto done;
            request.method = line.substr(0, firstSpace);
            request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        }
        size_t contentLength = 0;
        bool closeAfter = false;
        for (;;) {
            if (!readLine(ssl, buffer, line))
                goto done;
            if (line.empty())
                break;
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            // A value of spaces only becomes empty, since find_first_not_of() then gives npos and
            // everything is erased.
            value.erase(0, value.find_first_not_of(' '));
            if (strcasecmp(name.c_str(), "Content-Length") == 0)
                contentLength = std::strtoul(value.c_str(), nullptr, 10);
            if (strcasecmp(name.c_str(), "Connection") == 0 &&
                strcasecmp(value.c_str(), "close") == 0)
                closeAfter = true;
            request.headers.emplace_back(name, value);
        }
        // Part of the body may already have arrived with the headers, so only the rest is read.
        // Without a Content-Length the count is 0 and the body stays empty.
        while (buffer.size() < contentLength) {
            char chunk[16384];
            int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0)
                goto done;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        request.body = buffer.substr(0, contentLength);
        buffer.erase(0, contentLength);

        CannedReply reply = answer(request);
        // A stop during the delay drops the connection without a reply.
        if (reply.delayMs > 0 && !waitUntilStopped(reply.delayMs))
            goto done;
        if (reply.stallBeforeHeaders) {
            waitUntilStopped(-1);
            goto done;
        }
        std::string head =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        // With no length announced, only closing the connection can tell the client where the body
        // ends.
        if (reply.omitLength)
            closeAfter = true;
        else
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        head += closeAfter ? "Connection: close\r\n\r\n" : "\r\n";
        if (!writeAll(ssl, head.data(), head.size()))
            goto done;
        if (reply.stallAfterHeaders) {
            waitUntilStopped(-1);
            goto done;
        }
        // With a body of 1000 bytes and truncateAt 100, the headers announce 1000, 100 are sent
        // and the connection closes, so the client sees a broken transfer. A limit beyond the
        // body's size changes nothing.
        size_t bodyBytes = reply.truncateAt >= 0
                               ? std::min(reply.body.size(), static_cast<size_t>(reply.truncateAt))
                               : reply.body.size();
        if (!writeAll(ssl, reply.body.data(), bodyBytes) || bodyBytes < reply.body.size() ||
            closeAfter)
            goto done;
    }
// Every way out of the loop ends here. SSL_free() does not close a descriptor given through
// SSL_set_fd(), so that is done separately.
done:
    SSL_shutdown(ssl);
    SSL_free(ssl);
    std::lock_guard lock(m_mutex);
    // Removed and closed under one lock: the destructor walks this list under the same lock, and
    // could otherwise shut down a descriptor number already reused for something else.
    std::erase(m_openSockets, fd);
    close(fd);
}

} // namespace velmor::test
