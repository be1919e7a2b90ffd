// Search over real TLS: the escaped query and its pieces, and each hit in the slot of its kind
// with its type text and covers.
#include "LibraryTest.h"

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace velmor::test;
using ::testing::ElementsAre;

namespace {

// The Search tests script the reply for a search, run it, and compare the address the server
// recorded and the hits the callback received. onHit turns each delivery into one line in a Hits,
// frees the structs it was given and may answer non-zero to stop; this helper makes null fields
// visible as "(null)". Several tests share one reply with hits of every kind, so they differ only
// in the cover size or in the hits they stop on. Two tests also use the public reply parser with a
// context they build themselves.
std::string text(const char *value) {
    return value ? value : "(null)";
}

// Each delivery as "<slot> <type> <id or title> <coverUri> <ogImage>", or "error <text>".
struct Hits {
    std::vector<std::string> lines;
    std::vector<std::string> stopOn; // answer non-zero to hits with these ids
};

// The structs are the callback's to free, so their texts are copied into the line first. With all
// three slots null the delivery is an error.
int onHit(void *data, playlist_t *playlist, album_t *album, track_t *track, const char *error) {
    auto *hits = static_cast<Hits *>(data);
    std::string line, id;
    if (track) {
        id = text(track->id);
        line = "track " + text(track->type) + " " + id + " " + text(track->coverUri) + " " +
               text(track->ogImage);
    } else if (album) {
        id = text(album->id_text);
        line = "album " + text(album->type) + " " + id + " " + text(album->coverUri) + " " +
               text(album->ogImage);
    } else if (playlist) {
        id = text(playlist->title);
        line = "playlist " + id + " " + text(playlist->ogImage);
    } else {
        line = "error " + text(error);
    }
    hits->lines.push_back(line);
    // Unused slots are null, and in an error delivery all three are, so the free functions have to
    // accept null.
    c_velmor_music_track_free(track);
    c_velmor_music_album_free(album);
    c_velmor_music_playlist_free(playlist);
    // id is a copy and outlives the structs. For a playlist it holds the title, so that is what
    // stops on one.
    for (const auto &stop : hits->stopOn)
        if (stop == id)
            return 1;
    return 0;
}

// %% marks the place of the size in a cover address. The best match is called an album outside and
// a track inside, to show which of the two counts. Ids come both as text and as numbers, and some
// entries have no covers at all.
const char *kEveryKind = R"({"result":{
    "best":{"type":"album","result":{"id":"900","type":"track","coverUri":"b/c/%%","ogImage":"b/o/%%"}},
    "tracks":{"results":[{"id":"1","type":"music","coverUri":"t/c/%%","ogImage":"t/o/%%"},{"id":2}]},
    "albums":{"results":[{"id":10,"coverUri":"a/c/%%","ogImage":"a/o/%%"},{"id":11}]},
    "podcasts":{"results":[{"id":20,"coverUri":"p/c/%%"}]},
    "podcast_episodes":{"results":[{"id":"30","ogImage":"e/o/%%"}]},
    "playlists":{"results":[{"title":"L1","ogImage":"l/o/%%"},{"title":"L2"}]}}})";

class Search : public LibraryTest {};

TEST_F(Search, SendsTheEscapedTextThenTheFixedPiecesInOrder) {
    struct Case {
        const char *query;
        std::string piece;
    };
    std::string longQuery, longPiece = "text=";
    // Each letter has two bytes and becomes six characters, so 3000 bytes of query grow to 9000
    // after "text=".
    for (int i = 0; i < 1500; ++i) {
        longQuery += "\xc3\xa9";
        longPiece += "%C3%A9";
    }
    // The table keeps a pointer into longQuery, so the string must not change from here on; an
    // append could move its characters.
    const std::vector<Case> cases = {
        {"rock roll", "text=rock%20roll"},
        {longQuery.c_str(), longPiece},
        {"a&b=c?d#e/f", "text=a%26b%3Dc%3Fd%23e%2Ff"},
        {"AZaz09-._~", "text=AZaz09-._~"},
        {"\xd1\x80\xd0\xbe\xd0\xba", "text=%D1%80%D0%BE%D0%BA"},
        {"", "text="},
    };
    server->route("/search", jsonReply(R"({"result":{}})"));
    for (const auto &c : cases) {
        server->clearRequests();
        Hits hits;
        EXPECT_EQ(c_velmor_music_search("tok", c.query, "100x100", &hits, onHit), 0) << c.query;
        auto requests = server->requests();
        ASSERT_EQ(requests.size(), 1u) << c.query;
        EXPECT_EQ(requests[0].method, "GET");
        // Escaping works byte by byte: a space becomes %20 and not a plus sign, and each byte of a
        // letter outside ASCII gets a code of its own.
        EXPECT_EQ(requests[0].target, "/search?" + c.piece + "&page=0&type=all&nocorrect=false");
        EXPECT_EQ(requests[0].header("Authorization"), "OAuth tok");
        EXPECT_EQ(requests[0].body, "");
        EXPECT_THAT(hits.lines, ElementsAre());
    }
}

TEST_F(Search, EachHitArrivesInTheSlotOfItsKind) {
    server->route("/search", jsonReply(kEveryKind));
    Hits hits;
    EXPECT_EQ(c_velmor_music_search("tok", "q", "100x100", &hits, onHit), 0);
    EXPECT_THAT(hits.lines, ElementsAre("track album 900 https://b/c/100x100 https://b/o/orig",
                                        "track track 1 https://t/c/100x100 https://t/o/orig",
                                        "track track 2 (null) (null)",
                                        "album album 10 https://a/c/100x100 https://a/o/orig",
                                        "album album 11 (null) (null)",
                                        "album podcast 20 https://p/c/100x100 (null)",
                                        "track podcast_episode 30 (null) https://e/o/orig",
                                        "playlist L1 https://l/o/orig", "playlist L2 (null)"));
}

TEST_F(Search, TheBestMatchKeepsItsOwnTypeWhenItsKindIsNoText) {
    struct Case {
        std::string best;
        std::vector<std::string> lines;
    };
    // A type given as text beside the result wins; a number or no type leaves the hit its own,
    // which may be null. Even a playlist arrives in the track slot, and a best match without a
    // result is not delivered.
    const std::vector<Case> cases = {
        {R"({"type":7,"result":{"id":"1","type":"podcast_episode"}})",
         {"track podcast_episode 1 (null) (null)"}},
        {R"({"result":{"id":"1"}})", {"track (null) 1 (null) (null)"}},
        {R"({"type":"playlist","result":{"id":"1","title":"x"}})",
         {"track playlist 1 (null) (null)"}},
        {R"({"type":"track"})", {}},
    };
    for (const auto &c : cases) {
        server->route("/search", jsonReply(R"({"result":{"best":)" + c.best + "}}"));
        Hits hits;
        c_velmor_music_search("tok", "q", "100x100", &hits, onHit);
        EXPECT_EQ(hits.lines, c.lines) << c.best;
    }
}

TEST_F(Search, AStopEndsTheCurrentSectionOnly) {
    server->route("/search", jsonReply(kEveryKind));
    Hits hits;
    // Track 2, album 11 and playlist L2 are lost, each to a stop on the hit before it, but every
    // following section still starts.
    hits.stopOn = {"900", "1", "10", "L1"};
    c_velmor_music_search("tok", "q", "100x100", &hits, onHit);
    EXPECT_THAT(hits.lines, ElementsAre("track album 900 https://b/c/100x100 https://b/o/orig",
                                        "track track 1 https://t/c/100x100 https://t/o/orig",
                                        "album album 10 https://a/c/100x100 https://a/o/orig",
                                        "album podcast 20 https://p/c/100x100 (null)",
                                        "track podcast_episode 30 (null) https://e/o/orig",
                                        "playlist L1 https://l/o/orig"));
}

TEST_F(Search, MissingSectionsAreSkipped) {
    // tracks has no results and those of podcasts are an object instead of an array. Both are
    // passed over without an error, and the sections after them still arrive.
    server->route("/search", jsonReply(R"({"result":{
        "tracks":{"total":0},"albums":{"results":[{"id":5}]},"podcasts":{"results":{"id":6}},
        "playlists":{"results":[{"title":"P"}]}}})"));
    Hits hits;
    c_velmor_music_search("tok", "q", nullptr, &hits, onHit);
    EXPECT_THAT(hits.lines, ElementsAre("album album 5 (null) (null)", "playlist P (null)"));
}

TEST_F(Search, ANullCoverSizeGivesOrigEverywhere) {
    server->route("/search", jsonReply(kEveryKind));
    Hits hits;
    c_velmor_music_search("tok", "q", nullptr, &hits, onHit);
    // The lines are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(hits.lines.size(), 9u);
    EXPECT_EQ(hits.lines[1], "track track 1 https://t/c/orig https://t/o/orig");
    EXPECT_EQ(hits.lines[3], "album album 10 https://a/c/orig https://a/o/orig");
}

TEST_F(Search, ErrorsAreDeliveredOnceAndAnUnparsableResultNotAtAll) {
    struct Case {
        CannedReply reply;
        std::vector<std::string> lines;
        int status;
    };
    CannedReply cut = jsonReply(kEveryKind);
    cut.truncateAt = 30;
    // A failed run is one error delivery and -1. A result that is valid JSON but holds no
    // sections, such as plain text, is a success with no hits.
    const std::vector<Case> cases = {
        {jsonReply(R"({"error":{"message":"too many requests"}})", 429),
         {"error too many requests"},
         -1},
        {jsonReply("<html>"), {"error can't parse json from string: <html>"}, -1},
        {cut, {"error " + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE))}, -1},
        {jsonReply(R"({"result":"no hits"})"), {}, 0},
    };
    for (const auto &c : cases) {
        server->route("/search", c.reply);
        Hits hits;
        EXPECT_EQ(c_velmor_music_search("tok", "q", "100x100", &hits, onHit), c.status)
            << c.reply.body;
        EXPECT_EQ(hits.lines, c.lines) << c.reply.body;
    }

    Hits silent;
    method_ctx_t ctx{&silent, reinterpret_cast<void *>(onHit), "100x100", "tok", nullptr};
    // Called directly, the parser drops result text that does not parse without a word; an error
    // handed to it goes on to the callback.
    c_velmor_music_search_cb(&ctx, "{\"tracks\":", nullptr);
    EXPECT_THAT(silent.lines, ElementsAre());
    c_velmor_music_search_cb(&ctx, nullptr, "from the runner");
    EXPECT_THAT(silent.lines, ElementsAre("error from the runner"));
}

TEST_F(Search, ThePublicParserWorksWithTheRunner) {
    server->route("/m",
                  jsonReply(R"({"result":{"albums":{"results":[{"id":3,"coverUri":"h/c/%%"}]}}})"));
    Hits hits;
    method_ctx_t ctx{&hits, reinterpret_cast<void *>(onHit), "40x40", "tok", nullptr};
    c_velmor_music_run_method("GET", "tok", nullptr, &ctx, c_velmor_music_search_cb, "m", nullptr);
    EXPECT_THAT(hits.lines, ElementsAre("album album 3 https://h/c/40x40 (null)"));
}

TEST_F(Search, ANullCallbackStillSearches) {
    server->route("/search", jsonReply(kEveryKind));
    // With nobody to receive the hits the request is still made, and the reply still counts as a
    // success.
    EXPECT_EQ(c_velmor_music_search("tok", "q", "100x100", nullptr, nullptr), 0);
    EXPECT_EQ(server->requestCount(), 1u);
}

} // namespace
