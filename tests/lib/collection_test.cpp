// Collection edits over real TLS: each POST's target and body byte for byte, the created
// playlist, and errors reaching the status callback.
#include "LibraryTest.h"
#include "StatusCallback.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

using namespace velmor::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// After C escaping the prefix reads diff='\'' and is 9 bytes long, and the suffix reads
// '\''%20&revision=0 and is 18. The quotes and the backslash are literal bytes of the body, while
// the JSON between them is percent-encoded, so insertionDocument cuts the frame off first and
// decodes just the middle.
const char *kDiffPrefix = "diff='\\''";
const char *kDiffSuffix = "'\\''%20&revision=0";

// The insertion document inside an add-tracks body, unescaped; empty when the body has not the
// expected frame.
std::string insertionDocument(const std::string &body) {
    const std::string prefix = kDiffPrefix, suffix = kDiffSuffix;
    // The length test has to come first. It keeps prefix and suffix from sharing bytes, and it
    // keeps body.size() - suffix.size() from wrapping below zero, which would make compare throw.
    // A body under 27 bytes is turned away here.
    if (body.size() < prefix.size() + suffix.size() ||
        body.compare(0, prefix.size(), prefix) != 0 ||
        body.compare(body.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    std::string escaped = body.substr(prefix.size(), body.size() - prefix.size() - suffix.size());
    int length = 0;
    // The decoded length comes back through the last argument, so the string below is built from
    // pointer and length and keeps a decoded zero byte. curl allocates the buffer, hence curl_free
    // and not free.
    char *plain =
        curl_easy_unescape(nullptr, escaped.c_str(), static_cast<int>(escaped.size()), &length);
    std::string document(plain, static_cast<size_t>(length));
    curl_free(plain);
    return document;
}

class Collection : public LibraryTest {
  protected:
    // Paths without a route of their own answer with success, so edits that need nothing from the
    // reply require no setup. The result is a string and not an object, so a create call answered
    // this way yields null.
    void SetUp() override {
        LibraryTest::SetUp();
        server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":"ok"})"); });
    }
};

// The expected bodies are spelled out as raw bytes and not built with an encoder, so a change in
// escaping, spacing or field order fails here even when the decoded meaning stays the same.
TEST_F(Collection, EachEditSendsItsPostAndBody) {
    const int tracks[] = {10, 20}, albums[] = {1, 2};
    struct Case {
        const char *name;
        std::function<void(Statuses &)> call;
        std::string target;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"like",
         [](Statuses &s) { c_velmor_music_set_like_current("tok", 7, "1234:5678", &s, onStatus); },
         "/users/7/likes/tracks/add-multiple", "track-ids=1234:5678"},
        {"like several",
         [](Statuses &s) { c_velmor_music_set_like_current("tok", 7, "1:2,3:4,5", &s, onStatus); },
         "/users/7/likes/tracks/add-multiple", "track-ids=1:2,3:4,5"},
        {"unlike",
         [](Statuses &s) { c_velmor_music_set_unlike_current("tok", 7, "42", &s, onStatus); },
         "/users/7/likes/tracks/remove", "track-ids=42"},
        {"delete",
         [](Statuses &s) { c_velmor_music_remove_playlist("tok", 7, 1003, &s, onStatus); },
         "/users/7/playlists/1003/delete", ""},
        {"create",
         [](Statuses &s) {
             // The fallback's string result makes create return null, so this also relies on the
             // free function accepting null. Only the request matters in this case.
             c_velmor_music_playlist_free(
                 c_velmor_music_create_playlist("tok", 7, "a b&c", &s, onStatus));
         },
         "/users/7/playlists/create", "title=a%20b%26c&visibility=public"},
        {"create with a form in the title",
         [](Statuses &s) {
             // The title's own & and = must arrive as %26 and %3D. Left raw, they would add a
             // second visibility field ahead of the fixed public one.
             c_velmor_music_playlist_free(
                 c_velmor_music_create_playlist("tok", 7, "x&visibility=private", &s, onStatus));
         },
         "/users/7/playlists/create", "title=x%26visibility%3Dprivate&visibility=public"},
        {"add two tracks",
         [&](Statuses &s) {
             // The spaces after some commas and colons are part of the expected document and show
             // up as %20. The lambda captures the two arrays by reference, which works because
             // they outlive the loop that runs the cases.
             c_velmor_music_playlist_add_tracks("tok", 7, 1003, tracks, albums, 2, &s, onStatus);
         },
         "/users/7/playlists/1003/change-relative",
         "diff='\\''%7B%22diff%22%3A%7B%22op%22%3A%22insert%22%2C%22at%22%3A0%2C%22tracks%22%3A%5B%"
         "7B%22id%22%3A%2210%22"
         "%2C%20%22albumId%22%3A%20%221%22%7D%2C%20%7B%22id%22%3A%2220%22%2C%20%22albumId%22%3A%20%"
         "222%22%7D%5D%7D%7D"
         "'\\''%20&revision=0"},
        {"add no tracks",
         [&](Statuses &s) {
             // A count of 0 still sends a request, with an empty tracks list, although the arrays
             // hold two entries each. The user id of -1 shows that the sign survives into the
             // path.
             c_velmor_music_playlist_add_tracks("tok", -1, 3, tracks, albums, 0, &s, onStatus);
         },
         "/users/-1/playlists/3/change-relative",
         "diff='\\''%7B%22diff%22%3A%7B%22op%22%3A%22insert%22%2C%22at%22%3A0%2C%22tracks%22%3A%5B%"
         "5D%7D%7D'\\''%20&"
         "revision=0"},
    };
    for (const auto &c : cases) {
        // The server gathers requests across cases, so without this the count of one below would
        // fail from the second case on.
        server->clearRequests();
        Statuses s;
        c.call(s);
        auto requests = server->requests();
        // This has to be an ASSERT, because the lines after it index the first request.
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "POST") << c.name;
        EXPECT_EQ(requests[0].target, c.target) << c.name;
        EXPECT_EQ(requests[0].header("Authorization"), "OAuth tok") << c.name;
        EXPECT_EQ(requests[0].body, c.body) << c.name;
        EXPECT_THAT(s.errors, ElementsAre()) << c.name;
    }
}

// The same call as the two-track case above, compared after decoding. When both tests fail the
// document itself changed; when only the other one does, the change lies in the encoding or the
// frame.
TEST_F(Collection, TheInsertionDocumentOfTwoTracksIsExact) {
    const int tracks[] = {10, 20}, albums[] = {1, 2};
    Statuses s;
    EXPECT_EQ(c_velmor_music_playlist_add_tracks("tok", 7, 1003, tracks, albums, 2, &s, onStatus),
              0);
    ASSERT_EQ(server->requestCount(), 1u);
    EXPECT_EQ(
        insertionDocument(server->requests()[0].body),
        R"({"diff":{"op":"insert","at":0,"tracks":[{"id":"10", "albumId": "1"}, {"id":"20", "albumId": "2"}]}})");
}

TEST_F(Collection, AQueueOfFiveHundredTracksArrivesWhole) {
    std::vector<int> tracks, albums;
    for (int i = 0; i < 500; ++i) {
        // The ids run from 2147483000 to 2147483499, ten digits each and close to the top of a
        // 32-bit int, and the album ids from 0 down to -499. Together they make a long body that
        // also exercises large and negative numbers.
        tracks.push_back(2147483000 + i);
        albums.push_back(-i);
    }
    Statuses s;
    EXPECT_EQ(c_velmor_music_playlist_add_tracks("tok", 7, 1003, tracks.data(), albums.data(), 500,
                                                 &s, onStatus),
              0);
    ASSERT_EQ(server->requestCount(), 1u);
    const RecordedRequest request = server->requests()[0];
    // The announced length must equal the bytes received, so a body cut short or counted wrongly
    // shows up before its JSON is looked at.
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    std::string document = insertionDocument(request.body);
    cJSON *json = cJSON_Parse(document.c_str());
    ASSERT_NE(json, nullptr) << document.substr(0, 200);
    const cJSON *list = cJSON_GetObjectItem(cJSON_GetObjectItem(json, "diff"), "tracks");
    ASSERT_EQ(cJSON_GetArraySize(list), 500);
    // Steps of 99 sample entries 0, 99, 198, 297, 396 and 495. The last entry, 499, is not among
    // them and gets its own check after the loop. Both ids are read through valuestring because
    // they are sent as JSON strings, not numbers.
    for (int i = 0; i < 500; i += 99) {
        const cJSON *entry = cJSON_GetArrayItem(list, i);
        EXPECT_STREQ(cJSON_GetObjectItem(entry, "id")->valuestring,
                     std::to_string(tracks[i]).c_str());
        EXPECT_STREQ(cJSON_GetObjectItem(entry, "albumId")->valuestring,
                     std::to_string(albums[i]).c_str());
    }
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(list, 499), "id")->valuestring,
                 "2147483499");
    cJSON_Delete(json);
}

TEST_F(Collection, TheCreatedPlaylistIsReturnedWithItsCoverRewritten) {
    server->route("/users/7/playlists/create",
                  jsonReply(R"({"result":{"uid":7,"kind":1004,"title":"a b&c","visibility":"public",
                                          "ogImage":"avatars.host/get-music/abc/%%","tracks":[]}})"));
    Statuses s;
    playlist_t *created = c_velmor_music_create_playlist("tok", 7, "a b&c", &s, onStatus);
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->title, "a b&c");
    EXPECT_EQ(created->kind, 1004);
    EXPECT_STREQ(created->ogImage, "https://avatars.host/get-music/abc/orig");
    c_velmor_music_playlist_free(created);
    EXPECT_THAT(s.errors, ElementsAre());
}

// Three ways to fail: an error object with status 400, a reply that is not JSON, and JSON without
// a result. Each gives null and exactly one message, and the last message quotes the JSON as cJSON
// prints it, with tabs and line breaks.
TEST_F(Collection, ACreatedPlaylistThatCannotBeReadGivesNull) {
    struct Case {
        CannedReply reply;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {jsonReply(R"({"error":{"message":"too many playlists"}})", 400), {"too many playlists"}},
        {jsonReply("<html>"), {"can't parse json from string: <html>"}},
        {jsonReply(R"({"nothing":1})"), {"json with no result: {\n\t\"nothing\":\t1\n}"}},
    };
    for (const auto &c : cases) {
        server->route("/users/7/playlists/create", c.reply);
        Statuses s;
        playlist_t *created = c_velmor_music_create_playlist("tok", 7, "t", &s, onStatus);
        EXPECT_EQ(created, nullptr) << c.reply.body;
        // The pointer is null here, so this call checks that freeing null is harmless.
        c_velmor_music_playlist_free(created);
        EXPECT_EQ(s.errors, c.errors) << c.reply.body;
    }
}

// A result that is not an object used to come back as an all-empty playlist of kind 0, which a
// caller would take for the one it created.
TEST_F(Collection, AResultThatIsNoObjectIsNoCreatedPlaylist) {
    for (const char *result : {R"("created")", R"([{"kind":1}])", "null", "1004"}) {
        server->route("/users/7/playlists/create",
                      jsonReply(std::string(R"({"result":)") + result + "}"));
        Statuses s;
        playlist_t *created = c_velmor_music_create_playlist("tok", 7, "t", &s, onStatus);
        EXPECT_EQ(created, nullptr) << result;
        c_velmor_music_playlist_free(created);
        // No error is reported for these replies, so a caller has to test the returned pointer; a
        // silent callback does not mean that a playlist came back.
        EXPECT_THAT(s.errors, ElementsAre()) << result;
    }
}

TEST_F(Collection, RunnerErrorsReachTheCallbackOnce) {
    const int tracks[] = {1}, albums[] = {2};
    server->fallback([](const RecordedRequest &) {
        return jsonReply(R"({"error":{"message":"denied"}})", 403);
    });
    // Create is left out because it returns a pointer and not a status; its error reply is covered
    // above.
    const std::vector<std::pair<const char *, std::function<int(Statuses &)>>> calls = {
        {"like",
         [](Statuses &s) { return c_velmor_music_set_like_current("tok", 7, "1", &s, onStatus); }},
        {"unlike",
         [](Statuses &s) {
             return c_velmor_music_set_unlike_current("tok", 7, "1", &s, onStatus);
         }},
        {"delete",
         [](Statuses &s) { return c_velmor_music_remove_playlist("tok", 7, 3, &s, onStatus); }},
        {"add",
         [&](Statuses &s) {
             return c_velmor_music_playlist_add_tracks("tok", 7, 3, tracks, albums, 1, &s,
                                                       onStatus);
         }},
    };
    for (const auto &[name, call] : calls) {
        Statuses s;
        EXPECT_EQ(call(s), -1) << name;
        EXPECT_THAT(s.errors, ElementsAre("denied")) << name;
    }
}

// Digits, colons and commas pass in the tests above. The ids here hold characters that could open
// another form field, break the path or smuggle in an escape, or hold nothing at all. Each is
// refused with -1 and one message.
TEST_F(Collection, UnsafeTrackIdsAreRefusedBeforeAnythingIsSent) {
    for (const char *ids : {"1&uid=8", "1 2", "1;2", "", "..", "1/2", "%31"}) {
        Statuses like, unlike;
        EXPECT_EQ(c_velmor_music_set_like_current("tok", 7, ids, &like, onStatus), -1) << ids;
        EXPECT_EQ(c_velmor_music_set_unlike_current("tok", 7, ids, &unlike, onStatus), -1) << ids;
        ASSERT_EQ(like.errors.size(), 1u) << ids;
        EXPECT_THAT(like.errors[0], HasSubstr("refusing to send track ids")) << ids;
        EXPECT_EQ(unlike.errors.size(), 1u) << ids;
    }
    Statuses none;
    EXPECT_EQ(c_velmor_music_set_like_current("tok", 7, nullptr, &none, onStatus), -1);
    // This counts over the whole test, so it covers the null ids as well as each string in the
    // loop.
    EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(Collection, ThePublicParsersPassErrorsOnly) {
    const std::vector<std::pair<const char *, reply_cb_t>> parsers = {
        {"like", c_velmor_music_like_current_cb},
        {"delete", c_velmor_music_remove_playlist_cb},
        {"add", c_velmor_music_playlist_add_tracks_cb},
        {"create", c_velmor_music_create_playlist_cb},
    };
    for (const auto &[name, parser] : parsers) {
        Statuses s;
        // The fields are positional: the callback's data, the callback as a void pointer, the
        // token in fourth place and the output slot last. Here the slot is null, so the create
        // parser has nowhere to put a playlist.
        method_ctx_t ctx{&s, reinterpret_cast<void *>(onStatus), nullptr, "tok", nullptr};
        parser(&ctx, "\"ok\"", nullptr);
        // Neither a plain result nor unparsable text may reach the callback. Only the third call,
        // which carries an error, adds a line.
        parser(&ctx, "{not json", nullptr);
        parser(&ctx, nullptr, "from the runner");
        EXPECT_THAT(s.errors, ElementsAre("from the runner")) << name;
    }

    server->route("/m", jsonReply(R"({"result":{"kind":9,"ogImage":"h/p/%%"}})"));
    void *created = nullptr;
    Statuses s;
    // The last field now points at created, and the create parser stores its playlist there as a
    // void pointer. Ownership passes to the caller, who casts it back and frees it.
    method_ctx_t ctx{&s, reinterpret_cast<void *>(onStatus), nullptr, "tok", &created};
    c_velmor_music_run_method("POST", "tok", "title=x", &ctx, c_velmor_music_create_playlist_cb,
                              "m", nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(static_cast<playlist_t *>(created)->ogImage, "https://h/p/orig");
    c_velmor_music_playlist_free(static_cast<playlist_t *>(created));
}

// With no callback the status is the only sign of the outcome, so both the 0 and the arrival of
// the two requests are checked.
TEST_F(Collection, ANullCallbackStillSendsTheEdit) {
    EXPECT_EQ(c_velmor_music_set_like_current("tok", 7, "1", nullptr, nullptr), 0);
    EXPECT_EQ(c_velmor_music_remove_playlist("tok", 7, 3, nullptr, nullptr), 0);
    EXPECT_EQ(server->requestCount(), 2u);
}

} // namespace
