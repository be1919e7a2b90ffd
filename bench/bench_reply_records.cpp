// How long a 10,000-track playlist reply takes to become records, against parsing the same
// bytes once with cJSON (the floor). Three figures from one run:
//   parse only        cJSON_ParseWithLength of the reply
//   records (parsed)  the envelope parse handing the parsed result to the parser
//   records (printed) the envelope printing the result back to text and the parser parsing it
//                     again, as an outside reply callback receives it
#include "parsing.h"
#include "runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds the reply by plain concatenation with nothing escaped, which works because the inserted
// values are all decimal digits. Track ids are unique, artists repeat after 500 tracks and ten
// neighbours share an album: i = 1234 gives track 101234, artist 7234 and album 50123.
std::string makeReply(int tracks) {
    std::string reply = "{\"invocationInfo\":{\"req-id\":\"bench\"},\"result\":{\"uid\":1,\"kind\":"
                        "3,\"title\":\"Bench\",\"tracks\":[";
    for (int i = 0; i < tracks; ++i) {
        // The comma goes before each track but the first, since JSON allows none after the last
        // element.
        if (i)
            reply += ',';
        std::string id = std::to_string(100000 + i);
        reply +=
            "{\"id\":" + id + ",\"timestamp\":\"2024-01-01T00:00:00+00:00\",\"track\":{\"id\":\"" +
            id + "\",\"realId\":\"" + id + "\",\"title\":\"Трек номер " + id +
            " (Extended Mix)\",\"durationMs\":215000,\"available\":true,\"fileSize\":0,"
            "\"coverUri\":\"avatars.example/get-music-content/123/abcdef." +
            id +
            "/%%\","
            "\"ogImage\":\"avatars.example/get-music-content/123/og." +
            id +
            "/%%\","
            "\"major\":{\"id\":123,\"name\":\"MAJOR\"},\"normalization\":{\"gain\":-8.4,\"peak\":"
            "32000},"
            "\"artists\":[{\"id\":" +
            std::to_string(7000 + i % 500) + ",\"name\":\"Исполнитель " + std::to_string(i % 500) +
            "\",\"various\":false,\"composer\":false,\"cover\":{\"type\":\"from-artist-photos\","
            "\"uri\":\"avatars.example/get-music-content/a/" +
            id +
            "/%%\",\"prefix\":\"p\"}}],"
            "\"albums\":[{\"id\":" +
            std::to_string(50000 + i / 10) +
            ",\"title\":\"Альбом\",\"year\":2020,\"genre\":\"pop\",\"trackCount\":10,\"coverUri\":"
            "\"avatars.example/get-music-content/b/" +
            id +
            "/%%\",\"artists\":[{\"id\":1,\"name\":\"A\"}],"
            "\"labels\":[{\"id\":5,\"name\":\"Label\"}],\"available\":true}]}}";
    }
    // Closes, in order, the tracks array, the result object and the outer object opened at the
    // start.
    reply += "]}}";
    return reply;
}

// Frees each record as it is counted, so the cost of freeing falls inside the timed span and
// records do not pile up over a run.
int countTrack(void *data, track_t *track, const char *) {
    ++*static_cast<int *>(data);
    c_velmor_music_track_free(track);
    return 0;
}

void viaPrintedText(void *context, const char *result, const char *error) {
    c_velmor_music_get_playlist_tracks_cb(context, result, error);
}

// Keeps the fastest run instead of a mean, because interference from the rest of the system mostly
// adds time. The huge starting value lets the first run replace it.
template <typename F> double bestOfMs(int runs, F &&work) {
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

} // namespace

int main() {
    const std::string reply = makeReply(10000);
    std::printf("reply: %.1f MB, 10000 tracks\n", reply.size() / 1e6);
    const int runs = 5;

    // Deleting the tree is timed too, so the floor covers both building and freeing it.
    double parseOnly =
        bestOfMs(runs, [&] { cJSON_Delete(cJSON_ParseWithLength(reply.c_str(), reply.size())); });

    int parsedCount = 0;
    double parsed = bestOfMs(runs, [&] {
        // Reset for each run, so the final count is that of the last run: 10000, not 50000 after
        // five.
        parsedCount = 0;
        // The cast to void * hides the callback's type from the compiler, so countTrack's
        // signature must be kept in step with the parser by hand.
        method_ctx_t ctx{&parsedCount, reinterpret_cast<void *>(countTrack), "100x100", nullptr,
                         nullptr};
        cvm_unwrap_reply(reply.c_str(), reply.size(), &ctx, nullptr, cvm_walk_playlist_tracks);
    });

    int printedCount = 0;
    double printed = bestOfMs(runs, [&] {
        printedCount = 0;
        method_ctx_t ctx{&printedCount, reinterpret_cast<void *>(countTrack), "100x100", nullptr,
                         nullptr};
        // The reverse of the parsed case: the text callback is given and the walker is null.
        cvm_unwrap_reply(reply.c_str(), reply.size(), &ctx, viaPrintedText, nullptr);
    });

    std::printf("parse only        %8.1f ms\n", parseOnly);
    std::printf("records (parsed)  %8.1f ms  %.2fx parse only  (%d tracks)\n", parsed,
                parsed / parseOnly, parsedCount);
    std::printf("records (printed) %8.1f ms  %.2fx parse only  (%d tracks)\n", printed,
                printed / parseOnly, printedCount);
    // The exit status fails unless both paths delivered every track, so a fast figure from an
    // incomplete parse does not pass. The number must match the one given to makeReply.
    return parsedCount == 10000 && printedCount == 10000 ? 0 : 1;
}
