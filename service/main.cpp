// velmor-service: sets up the data folder, the catalogue and the routes, listens on loopback
// (the service and its untrusted twin), prints the client's settings and serves until SIGTERM
// or SIGINT.
#include "Accounts.h"
#include "ApiRoutes.h"
#include "AudioPool.h"
#include "Catalogue.h"
#include "CatalogueJson.h"
#include "DebugRoutes.h"
#include "Faults.h"
#include "OAuthPages.h"
#include "Options.h"
#include "PlaylistReplies.h"
#include "Router.h"
#include "StateStore.h"
#include "StorageHosts.h"
#include "Tls.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmor::service;

namespace {

// Single quotes keep every character but the quote itself; a quote is closed, escaped and
// reopened.
std::string shellQuote(const std::string &value) {
    // For example, it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : value)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The output is a line of shell, so a script can evaluate the program's settings directly.
void printSetting(const char *name, const std::string &value) {
    std::printf("export %s=%s\n", name, shellQuote(value).c_str());
}

std::unique_ptr<httplib::SSLServer> makeServer(const TlsFiles &tls, int threads) {
    auto server =
        std::make_unique<httplib::SSLServer>(tls.certificateFile.c_str(), tls.keyFile.c_str());
    // The constructor does not throw on a bad certificate or key; without this test the failure
    // would show only later, when binding or listening.
    if (!server->is_valid())
        throw std::runtime_error("the TLS set-up failed for " + tls.certificateFile);
    server->new_task_queue = [threads] {
        // The server takes ownership of the pool and deletes it.
        return new httplib::ThreadPool(static_cast<size_t>(threads));
    };
    // Headers and body go out in separate writes; without this, Nagle's algorithm meets the
    // peer's delayed ACK and every reply waits 40 ms.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(100);
    server->set_read_timeout(10, 0);
    // 1 << 20 is 1048576 bytes, or 1 MiB.
    server->set_payload_max_length(1 << 20); // forms and reports are small
    return server;
}

// The server library listens with a backlog of 5, fixed when it was built. A client opens a
// burst of connections at its start (the screens' loads, a few covers at once); the kernel drops
// what does not fit, and each dropped connection waits for the client's SYN retry, a second
// later. Listening again on the bound socket gives it room.
void widenListenBacklog(int port) {
    constexpr int kBacklog = 128;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int listening = 0;
        socklen_t length = sizeof listening;
        sockaddr_in address{};
        socklen_t addressLength = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressLength) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port)
            listen(fd, kBacklog);
    }
}

int bindLoopback(httplib::Server &server, int port) {
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0)
        widenListenBacklog(bound);
    return bound;
}

int run(const Options &options) {
    namespace fs = std::filesystem;
    fs::create_directories(options.dataDir);
    const std::string dataDir = fs::absolute(options.dataDir).lexically_normal().string();

    const TlsFiles tls = ensureServerCertificate(dataDir);
    const TlsFiles untrustedTls = makeUntrustedCertificate(dataDir);
    AudioPool audio(dataDir, options.clips, options.shortClips);
    Catalogue catalogue(options.seed, options.size, audio);
    Accounts accounts(dataDir, options.credentials, catalogue.listenerUid(),
                      options.tokenLifetimeSeconds);
    StateStore state(dataDir, catalogue);
    Faults faults;
    for (const std::string &text : options.faults) {
        std::string error;
        std::optional<FaultRule> rule = parseFaultRule(text, error);
        if (!rule || !faults.add(std::move(*rule), error))
            throw std::runtime_error("--fault " + text + ": " + error);
    }

    const int threads = options.threads
                            ? options.threads
                            : static_cast<int>(std::max(8u, std::thread::hardware_concurrency()));
    auto server = makeServer(tls, threads);
    auto untrustedServer = makeServer(untrustedTls, 2);
    const int port = bindLoopback(*server, options.port);
    if (port <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    const int untrustedPort = bindLoopback(*untrustedServer, options.untrustedPort);
    if (untrustedPort <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" +
                                 std::to_string(options.untrustedPort));

    // Every address handed out names this one server, so the client's https addresses reach it.
    const std::string host = "127.0.0.1:" + std::to_string(port);
    CatalogueJson json(catalogue, host);
    StorageHosts storage(
        json, audio, accounts.credentials().storageKey,
        [&](const std::string &kind, const std::string &id) -> std::optional<std::string> {
            int uid = 0, number = 0;
            if (kind != "playlist" || std::sscanf(id.c_str(), "%d-%d", &uid, &number) != 2)
                return std::nullopt;
            if (uid == catalogue.listenerUid()) {
                if (auto own = state.playlist(number))
                    return own->title;
                return std::nullopt;
            }
            if (const PlaylistRecord *other = catalogue.otherPlaylist(uid, number))
                return other->title;
            return std::nullopt;
        });
    PlaylistReplies playlistReplies(json);
    ApiRoutes api(json, state, accounts, storage, playlistReplies);
    OAuthPages oauth(accounts, host, options.oauth);
    Router router(faults,
                  [&accounts](const std::string &token) { return accounts.uidForToken(token); });
    api.addRoutes(router);
    oauth.addRoutes(router);
    storage.addRoutes(router);
    addDebugRoutes(router, state, catalogue, faults, playlistReplies);
    router.install(*server, !options.quiet);
    router.install(*untrustedServer, !options.quiet);

    const Credentials &credentials = accounts.credentials();
    printSetting("VELMOR_API_BASE", "https://" + host);
    printSetting("VELMOR_OAUTH_HOST", host);
    printSetting("VELMOR_CLIENT_ID", credentials.clientId);
    printSetting("VELMOR_CLIENT_SECRET", credentials.clientSecret);
    printSetting("VELMOR_CA_FILE", tls.caFile);
    printSetting("VELMOR_DEMO_LOGIN", credentials.login);
    printSetting("VELMOR_DEMO_PASSWORD", credentials.password);
    printSetting("VELMOR_DEMO_UID", std::to_string(catalogue.listenerUid()));
    printSetting("VELMOR_SERVICE_PORT", std::to_string(port));
    printSetting("VELMOR_SERVICE_PID", std::to_string(getpid()));
    printSetting("VELMOR_UNTRUSTED_API_BASE", "https://127.0.0.1:" + std::to_string(untrustedPort));
    std::printf("# velmor-service ready: %zu tracks, %zu albums, %zu clips in %s\n",
                catalogue.tracks().size(), catalogue.albums().size(), audio.size(),
                dataDir.c_str());
    std::fflush(stdout);

    std::thread serving([&] { server->listen_after_bind(); });
    std::thread servingUntrusted([&] { untrustedServer->listen_after_bind(); });

    // The signals were blocked in every thread at start; only this one takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    int received = 0;
    sigwait(&stopSignals, &received);

    faults.stop(); // wakes stalled and delayed replies so the workers can finish
    server->stop();
    untrustedServer->stop();
    serving.join();
    servingUntrusted.join();
    std::fprintf(stderr, "velmor-service: stopped by signal %d\n", received);
    return 0;
}

} // namespace

// A status from parseOptions means there is nothing to serve, and it becomes the exit code.
int main(int argc, char **argv) {
    Options options;
    if (std::optional<int> status = parseOptions(argc, argv, options))
        return *status;

    // Threads inherit the mask of the thread that starts them, so it is set before run creates
    // any. A thread without it could receive SIGTERM itself, and the default action would end the
    // process before the orderly stop in run.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Set-up failures anywhere in run arrive as exceptions and end as one line on stderr and exit
    // code 1, keeping stdout for the settings.
    try {
        return run(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velmor-service: %s\n", error.what());
        return 1;
    }
}
