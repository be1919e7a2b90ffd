// Liked tracks: the list request, then one track request per liked id, made a few at a time but
// delivered in the list's order on the calling thread.
#include "LibraryTest.h"
#include "parsing.h"

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velmor::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Collects what one library call hands to onTrack. Each delivery adds one entry to lines and one
// to threads, so the same index in both describes the same delivery; answer is what onTrack
// returns to the library.
struct Deliveries {
    std::vector<std::string> lines; // "<id> <coverUri>" or "error <text>"
    std::vector<std::thread::id> threads;
    int answer = 0;
};

// The callback owns the record it is given, so the texts are copied into lines before the record
// is freed. Null fields are stored as "(null)", since building a std::string from a null pointer
// is undefined.
int onTrack(void *data, track_t *track, const char *error) {
    auto *d = static_cast<Deliveries *>(data);
    d->threads.push_back(std::this_thread::get_id());
    if (track)
        d->lines.push_back(std::string(track->id ? track->id : "(null)") + " " +
                           (track->coverUri ? track->coverUri : "(null)"));
    else
        d->lines.push_back("error " + std::string(error ? error : "(null)"));
    c_velmor_music_track_free(track);
    return d->answer;
}

// Joins raw JSON entries with commas inside the envelope of a likes reply. The entries go in
// verbatim, so a test can also pass ids of the wrong type or leave them out; an empty vector gives
// "tracks":[].
std::string likes(const std::vector<std::string> &entries) {
    std::string list;
    for (const auto &entry : entries)
        list += (list.empty() ? "" : ",") + entry;
    return R"({"result":{"library":{"uid":7,"tracks":[)" + list + "]}}}";
}

CannedReply track(const std::string &id, int delayMs = 0) {
    CannedReply reply =
        jsonReply(R"({"result":[{"id":")" + id + R"(","coverUri":"h/)" + id + R"(/%%"}]})");
    reply.delayMs = delayMs;
    return reply;
}

class Favorites : public LibraryTest {
  protected:
    void TearDown() override {
        // The limit outlives a test: AHandfulOfRequestsAreInFlightAtOnce ends with it set to 1,
        // and without this reset the later tests would run their track requests one by one.
        cvm_set_favorites_requests_in_flight(6);
        LibraryTest::TearDown();
    }
};

TEST_F(Favorites, OnlyStringIdsAreFetchedAndEachIsDeliveredWhateverTheCallbackSays) {
    // Of the five entries, the numeric id 22 and the one with no id are skipped, which leaves
    // three track requests after the list request, four in total.
    server->route("/users/7/likes/tracks",
                  jsonReply(likes({R"({"id":"11","albumId":"1"})", R"({"id":22})",
                                   R"({"id":"33:44"})", R"({"albumId":"3"})", R"({"id":"55"})"})));
    // "/tracks/" is 8 characters long, so cutting them off "/tracks/33:44" leaves the id "33:44"
    // and the reply matches whichever track was asked for.
    server->fallback(
        [](const RecordedRequest &request) { return track(request.path().substr(8)); });
    Deliveries d;
    // A nonzero answer must not end the run: three deliveries are still expected below.
    d.answer = 1;
    EXPECT_EQ(c_velmor_music_get_favorites("tok", "100x100", 7, &d, onTrack), 0);
    EXPECT_THAT(d.lines, ElementsAre("11 https://h/11/100x100", "33:44 https://h/33:44/100x100",
                                     "55 https://h/55/100x100"));

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 4u);
    // The ids come out of the list reply, so this request has to be the first one, whatever order
    // the others take.
    EXPECT_EQ(requests[0].target, "/users/7/likes/tracks");
    std::vector<std::string> nested;
    for (size_t i = 1; i < requests.size(); ++i) {
        nested.push_back(requests[i].target);
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].header("Authorization"), "OAuth tok");
    }
    std::sort(nested.begin(), nested.end()); // they run at once, so they arrive in any order
    EXPECT_THAT(nested, ElementsAre("/tracks/11", "/tracks/33:44", "/tracks/55"));
}

TEST_F(Favorites, SlowRepliesAreStillDeliveredInListOrderOnTheCallingThread) {
    const std::vector<std::string> ids = {"1", "2", "3", "4", "5", "6", "7", "8"};
    std::vector<std::string> entries;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The delays run against the list order: the first id waits 8 * 60 = 480 ms and the last 1
        // * 60 = 60 ms. Delivering in order of arrival would therefore reverse the result.
        entries.push_back(R"({"id":")" + ids[i] + R"("})");
        // The first id answers last.
        server->route("/tracks/" + ids[i], track(ids[i], static_cast<int>(ids.size() - i) * 60));
    }
    server->route("/users/7/likes/tracks", jsonReply(likes(entries)));
    Deliveries d;
    // With a null size the "%%" placeholder is expected to become "orig".
    EXPECT_EQ(c_velmor_music_get_favorites("tok", nullptr, 7, &d, onTrack), 0);
    std::vector<std::string> expected;
    for (const auto &id : ids)
        expected.push_back(id + " https://h/" + id + "/orig");
    EXPECT_EQ(d.lines, expected);
    // However the requests overlap, the callback has to run on the thread that made the call, so
    // Deliveries needs no lock.
    EXPECT_THAT(d.threads, ::testing::Each(std::this_thread::get_id()));
    EXPECT_EQ(server->requestCount(), ids.size() + 1);
}

TEST_F(Favorites, AHandfulOfRequestsAreInFlightAtOnce) {
    struct Case {
        size_t inFlight;
        int lowest, highest; // of the most requests the server saw at once
    };
    // With six allowed, the peak depends on scheduling, so any overlap from 2 to 6 passes. With
    // one allowed, the peak must be exactly 1.
    const std::vector<Case> cases = {{6, 2, 6}, {1, 1, 1}};
    for (const auto &c : cases) {
        cvm_set_favorites_requests_in_flight(c.inFlight);
        // Atomic because the reply handler can run for several requests at the same time.
        std::atomic<int> now{0}, most{0};
        std::vector<std::string> entries;
        for (int i = 0; i < 12; ++i)
            entries.push_back(R"({"id":")" + std::to_string(i) + R"("})");
        server->route("/users/7/likes/tracks", jsonReply(likes(entries)));
        server->fallback([&](const RecordedRequest &request) {
            int seen = ++now;
            int previous = most.load();
            // Raises the peak without a lock. A failed exchange reloads previous, so if this
            // request saw 3 while another has just stored 4, the loop stops and the higher value
            // stays.
            while (seen > previous && !most.compare_exchange_weak(previous, seen)) {
            }
            // Holds the request open long enough for others to overlap it; with instant replies
            // the peak could stay at 1 even when several are allowed.
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            --now;
            return track(request.path().substr(8));
        });
        Deliveries d;
        c_velmor_music_get_favorites("tok", "100x100", 7, &d, onTrack);
        EXPECT_EQ(d.lines.size(), 12u) << c.inFlight;
        EXPECT_GE(most.load(), c.lowest) << c.inFlight;
        EXPECT_LE(most.load(), c.highest) << c.inFlight;
        server->clearRequests();
    }
}

TEST_F(Favorites, AFailingTrackRequestDeliversItsErrorInItsPlace) {
    server->route(
        "/users/7/likes/tracks",
        jsonReply(likes({R"({"id":"a"})", R"({"id":"b"})", R"({"id":"c"})",
                         R"({"id":"../account/status"})", R"({"id":"d"})", R"({"id":"e"})"})));
    // The first track is slow, so the failures after it can be known before it arrives and still
    // have to wait for its place.
    server->route("/tracks/a", track("a", 150));
    server->route("/tracks/b",
                  jsonReply(R"({"error":{"name":"not-found","message":"no such track"}})", 404));
    CannedReply cut = track("c");
    // The body stops after 4 bytes, short of its announced length, which curl reports as
    // CURLE_PARTIAL_FILE.
    cut.truncateAt = 4;
    server->route("/tracks/c", cut);
    server->route("/tracks/d", track("d"));
    server->route("/tracks/e", jsonReply(R"({"result":[]})")); // the service knows no such track
    Deliveries d;
    // The status tells about the list request alone: failed tracks are reported through the
    // callback and the call still returns 0.
    EXPECT_EQ(c_velmor_music_get_favorites("tok", "1x1", 7, &d, onTrack), 0);
    // Six likes give five deliveries: "e" gets an empty result array, which produces neither a
    // track nor an error.
    ASSERT_EQ(d.lines.size(), 5u);
    EXPECT_EQ(d.lines[0], "a https://h/a/1x1");
    EXPECT_EQ(d.lines[1], "error no such track");
    EXPECT_EQ(d.lines[2], "error " + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)));
    EXPECT_THAT(d.lines[3], HasSubstr("refusing to send track id \"../account/status\""));
    EXPECT_EQ(d.lines[4], "d https://h/d/1x1");
    // Placed in a path unchecked, the id would make "/tracks/../account/status", which curl
    // shortens to "/account/status", a different request.
    for (const auto &request : server->requests())
        EXPECT_NE(request.target, "/account/status");
}

TEST_F(Favorites, AFailedListIsReportedOnceAndNothingIsFetched) {
    struct Case {
        CannedReply reply;
        std::vector<std::string> lines;
        int status;
    };
    // A reply that is an error or can't be parsed gives one error line and -1. Valid JSON without
    // tracks under result.library counts as an empty list: no callback and 0, even when a "tracks"
    // array sits directly under result.
    const std::vector<Case> cases = {
        {jsonReply(R"({"error":{"message":"expired"}})", 401), {"error expired"}, -1},
        {jsonReply("oops"), {"error can't parse json from string: oops"}, -1},
        {jsonReply(R"({"result":{"library":{}}})"), {}, 0},
        {jsonReply(R"({"result":{"library":{"tracks":[]}}})"), {}, 0},
        {jsonReply(R"({"result":{"tracks":[{"id":"1"}]}})"), {}, 0},
    };
    for (const auto &c : cases) {
        server->clearRequests();
        server->route("/users/7/likes/tracks", c.reply);
        Deliveries d;
        EXPECT_EQ(c_velmor_music_get_favorites("tok", "100x100", 7, &d, onTrack), c.status)
            << c.reply.body;
        EXPECT_EQ(d.lines, c.lines) << c.reply.body;
        EXPECT_EQ(server->requestCount(), 1u) << c.reply.body;
    }
}

TEST_F(Favorites, TheRunnersParserFetchesTheTracksToo) {
    server->route("/m", jsonReply(likes({R"({"id":"1"})", R"({"id":"2"})"})));
    server->fallback(
        [](const RecordedRequest &request) { return track(request.path().substr(8)); });
    Deliveries d;
    // Filled by position: the callback's data, the callback itself, the cover size and the token.
    // The parser takes from here what c_velmor_music_get_favorites otherwise receives as
    // arguments.
    method_ctx_t ctx{&d, reinterpret_cast<void *>(onTrack), "9x9", "tok", nullptr};
    EXPECT_EQ(c_velmor_music_run_method("GET", "tok", nullptr, &ctx,
                                        c_velmor_music_get_favorites_cb, "m", nullptr),
              0);
    EXPECT_THAT(d.lines, ElementsAre("1 https://h/1/9x9", "2 https://h/2/9x9"));
}

TEST_F(Favorites, ANullCallbackStillFetchesEveryTrack) {
    server->route("/users/7/likes/tracks",
                  jsonReply(likes({R"({"id":"1"})", R"({"id":"2"})", R"({"id":"3"})"})));
    server->fallback(
        [](const RecordedRequest &request) { return track(request.path().substr(8)); });
    // Nothing is delivered, so the request count is the evidence: one list request and three track
    // requests.
    EXPECT_EQ(c_velmor_music_get_favorites("tok", "100x100", 7, nullptr, nullptr), 0);
    EXPECT_EQ(server->requestCount(), 4u);
}

} // namespace
