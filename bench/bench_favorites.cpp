// Liked tracks: 200 liked tracks against the fixture server with 20 ms added to every reply,
// the per-track requests one after another against a handful in flight, in the same run; and
// one after another without resuming TLS sessions, to show what the session cache saves.
#include "FixtureServer.h"
#include "cVelmorMusic.h"
#include "parsing.h"
#include "runner.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace velmor::test;

namespace {

int countTrack(void *data, track_t *track, const char *) {
    if (track)
        ++*static_cast<int *>(data);
    c_velmor_music_track_free(track);
    return 0;
}

double runOnce(int &delivered) {
    delivered = 0;
    auto start = std::chrono::steady_clock::now();
    c_velmor_music_get_favorites("token", "100x100", 1, &delivered, countTrack);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main() {
    const int liked = 200;
    const int latencyMs = 20;
    FixtureServer server;
    std::string likes = "{\"result\":{\"library\":{\"uid\":1,\"tracks\":[";
    for (int i = 0; i < liked; ++i)
        likes += (i ? "," : "") + std::string("{\"id\":\"") + std::to_string(1000 + i) +
                 "\",\"albumId\":\"7\"}";
    likes += "]}}}";
    CannedReply likesReply = jsonReply(likes);
    likesReply.delayMs = latencyMs;
    server.route("/users/1/likes/tracks", likesReply);
    server.fallback([&](const RecordedRequest &request) {
        std::string id = request.path().substr(std::string("/tracks/").size());
        CannedReply reply = jsonReply("{\"result\":[{\"id\":\"" + id + "\",\"title\":\"Track " +
                                      id + "\",\"coverUri\":\"covers.example/" + id + "/%%\"}]}");
        reply.delayMs = latencyMs;
        return reply;
    });
    c_velmor_set_setting(C_VELMOR_API_BASE, server.baseUrl().c_str());
    c_velmor_set_setting(C_VELMOR_CA_FILE, testCaFile().c_str());
    // The runner prints every address it requests; the figures go to the error output.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;

    int freshCount = 0, sequentialCount = 0, concurrentCount = 0;
    cvm_set_favorites_requests_in_flight(1);
    cvm_set_session_reuse(false);
    double fresh = runOnce(freshCount);
    cvm_set_session_reuse(true);
    double sequential = runOnce(sequentialCount);
    cvm_set_favorites_requests_in_flight(6);
    double concurrent = runOnce(concurrentCount);

    std::fprintf(stderr, "%d liked tracks, %d ms per reply\n", liked, latencyMs);
    std::fprintf(stderr, "one at a time, new TLS sessions %8.0f ms (%d delivered)\n", fresh,
                 freshCount);
    std::fprintf(stderr, "one at a time                   %8.0f ms (%d delivered)\n", sequential,
                 sequentialCount);
    std::fprintf(stderr, "six in flight                   %8.0f ms (%d delivered)  %.1fx faster\n",
                 concurrent, concurrentCount, sequential / concurrent);
    return freshCount == liked && sequentialCount == liked && concurrentCount == liked ? 0 : 1;
}
