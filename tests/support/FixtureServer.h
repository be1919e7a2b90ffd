// An in-process HTTPS server for tests, on 127.0.0.1 at an ephemeral port. It records every
// request exactly as it arrived (method, target, headers in order, body) and answers each path
// with a canned reply or a handler's reply. Replies can be delayed, cut short or stalled, so
// tests can drive the client's failure paths over real TLS.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmor::test {

struct RecordedRequest {
    std::string method;
    std::string target; // as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string path() const { return target.substr(0, target.find('?')); }
    std::optional<std::string> header(const std::string &name) const; // case-insensitive
};

struct CannedReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json"}};
    int delayMs = 0;                 // wait before answering
    bool stallBeforeHeaders = false; // accept the request, then say nothing until the server stops
    bool stallAfterHeaders = false;  // send the headers, then say nothing
    long truncateAt = -1;            // announce the whole length, send only this many body bytes
    bool omitLength = false;         // no Content-Length: the body ends when the connection closes
};

using Handler = std::function<CannedReply(const RecordedRequest &)>;

// The certificate authority of the test run: one per process, its PEM written to a temporary
// file that the client is told to trust.
const std::string &testCaFile();

// Host names besides 127.0.0.1 and localhost that the trusted fixture's certificate holds, for
// tests that need requests to several hosts: curl resolves every name below "localhost" to the
// loopback address, so https://<name>:<port>/ reaches the fixture listening on that port.
const std::vector<std::string> &testHostNames();

class FixtureServer {
  public:
    enum class Trust { Trusted, Untrusted };
    explicit FixtureServer(Trust trust = Trust::Trusted);
    ~FixtureServer();
    FixtureServer(const FixtureServer &) = delete;
    FixtureServer &operator=(const FixtureServer &) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const; // "https://127.0.0.1:<port>"

    // Answers requests whose path (target without the query) equals path. The last matching
    // route wins; unmatched requests get 404 with an error envelope.
    void route(const std::string &path, CannedReply reply);
    void route(const std::string &path, Handler handler);
    // Answers every request for which no route matches.
    void fallback(Handler handler);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void clearRequests();

  private:
    void acceptLoop();
    void serveConnection(int fd);
    CannedReply answer(const RecordedRequest &request);
    bool waitUntilStopped(int delayMs); // false when the server stopped while waiting

    struct Tls;
    std::unique_ptr<Tls> m_tls;
    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<std::thread> m_connectionThreads;
    std::vector<int> m_openSockets; // shut down at stop, so idle keep-alive reads end
    std::vector<RecordedRequest> m_requests;
    std::vector<std::pair<std::string, Handler>> m_routes;
    Handler m_fallback;
};

// Convenience: a reply of the service's envelope around a JSON text.
CannedReply jsonReply(const std::string &json, int status = 200);

} // namespace velmor::test
