// The API paths over TLS: the reply envelope, the token check, and the reply members the
// client's parsers read.
#include "ServiceProcess.h"
#include <gtest/gtest.h>

#include <set>

using velmor::test::at;
using velmor::test::HttpReply;
using velmor::test::JsonDoc;
using velmor::test::numberAt;
using velmor::test::parseJson;
using velmor::test::Service;
using velmor::test::textAt;

namespace {

// One Service and one token, made before the first test and shared by the whole suite. Tests that
// expect success go through result(), which checks the envelope and hands back the parsed reply;
// tests of refusals call api() or send() and look at status and error themselves. Since the
// service is shared, a test should not count on being the first to call it.
class Api : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The tests name tracks 10001 and 10002 and need enough search hits for two different
        // pages, so another seed or track count can break them. The duration limits in the track
        // test depend on the short clips.
        s_service = new Service({"--seed", "7", "--tracks", "300", "--short-clips"});
        s_token = new std::string(s_service->signIn());
    }
    static void TearDownTestSuite() {
        delete s_service;
        delete s_token;
    }

    // The "result" of a successful reply; fails the test on anything else.
    static JsonDoc result(const std::string &method, const std::string &path,
                          const std::string *body = nullptr) {
        HttpReply reply = s_service->api(method, path, *s_token, body);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // one. After a failure the document still goes back to the caller, whose own checks then
        // run on it.
        EXPECT_EQ(reply.curlCode, CURLE_OK) << reply.error;
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        JsonDoc document = parseJson(reply.body);
        EXPECT_TRUE(document) << reply.body;
        // A successful envelope holds a result and no error; the refusal tests check the reverse.
        EXPECT_FALSE(at(document.get(), "error")) << reply.body;
        EXPECT_TRUE(at(document.get(), "result")) << reply.body;
        // The document owns the tree. What at() returns points into it, so a caller must keep the
        // document in a variable for as long as it uses such pointers.
        return document;
    }

    static std::string uid() { return std::to_string(s_service->uid()); }

    // Static because the suite's setup runs before any fixture object exists.
    static Service *s_service;
    static std::string *s_token;
};

Service *Api::s_service = nullptr;
std::string *Api::s_token = nullptr;

// Each sign-in issues a token of its own, and the API takes each as the demo listener's.
TEST_F(Api, SignInGivesAToken) {
    // The second sign-in comes before both tokens are tried, so the loop also shows that a new
    // token does not end the older one.
    const std::string again = s_service->signIn();
    ASSERT_FALSE(s_token->empty());
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again, *s_token);
    // The cast gives both list elements the same type, const std::string *, without which the
    // list's type could not be deduced.
    for (const std::string *token : {static_cast<const std::string *>(s_token), &again}) {
        HttpReply reply = s_service->api("GET", "account/status", *token);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(numberAt(parseJson(reply.body).get(), "result.account.uid"), s_service->uid());
    }
}

TEST_F(Api, EveryPathRefusesRequestsWithoutAnIssuedToken) {
    // A null authorization means that the request carries no such header at all.
    struct Case {
        const char *authorization;
        const char *errorName;
    };
    // The first three carry no token under the OAuth scheme: no header, an empty token, another
    // scheme. The last has one that this service never issued, and gets a different error name
    // with the same status 401.
    const Case cases[] = {
        {nullptr, "unauthorized"},
        {"Authorization: OAuth ", "unauthorized"},
        {"Authorization: Bearer whatever", "unauthorized"},
        {"Authorization: OAuth vt1.0000000000000000000000000000000000000000000000000",
         "session-expired"},
    };
    // Four paths with four headers each make 16 requests. The paths start with a slash here
    // because they are appended to base() directly.
    for (const char *path :
         {"/feed", "/account/status", "/search?text=a", "/tracks/10001/download-info"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(path) + " with " +
                         (c.authorization ? c.authorization : "no header"));
            // Built by hand, since api() takes a token and these cases need a missing or malformed
            // header.
            Service::Request request;
            request.url = s_service->base() + path;
            if (c.authorization)
                request.headers.push_back(c.authorization);
            HttpReply reply = s_service->send(request);
            EXPECT_EQ(reply.status, 401);
            JsonDoc document = parseJson(reply.body);
            ASSERT_TRUE(document) << reply.body;
            EXPECT_EQ(textAt(document.get(), "error.name"), c.errorName);
            EXPECT_FALSE(textAt(document.get(), "error.message").empty());
            EXPECT_FALSE(at(document.get(), "result"));
        }
    }
}

TEST_F(Api, UnknownPathsAndMethodsAnswerWithAnErrorEnvelope) {
    HttpReply missing = s_service->api("GET", "no/such/path", *s_token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(textAt(parseJson(missing.body).get(), "error.name"), "not-found");
    // The path exists but not for POST, hence 405 where an unknown path gives 404.
    HttpReply wrongMethod = s_service->api("POST", "account/status", *s_token);
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_TRUE(at(parseJson(wrongMethod.body).get(), "error.message"));
}

// Regression: ids were read with atoi, so one past the int range wrapped round to a real track.
TEST_F(Api, TrackIdsOutOfRangeNameNoTrack) {
    // Shows first that track 10001 exists; otherwise the 404s below would prove nothing about
    // wrapping.
    HttpReply known = s_service->api("GET", "tracks/10001", *s_token);
    ASSERT_EQ(known.status, 200) << known.body;
    // 4294977297 is 2^32 + 10001, so cut to 32 bits it would name the known track. The second is
    // too large even for 64 bits, and the third is negative.
    for (const char *path : {"tracks/4294977297", "tracks/99999999999999999999", "tracks/-1"}) {
        HttpReply reply = s_service->api("GET", path, *s_token);
        EXPECT_EQ(reply.status, 404) << path << ": " << reply.body;
    }
}

TEST_F(Api, FeedIsServedAtTheDoubleSlashAddress) {
    // The client's base address and the path "/feed" meet as "//feed".
    JsonDoc feed = result("GET", "/feed");
    // Points into feed, which therefore has to outlive the loop; each playlist opened inside has a
    // document of its own.
    const cJSON *generated = at(feed.get(), "result.generatedPlaylists");
    ASSERT_TRUE(cJSON_IsArray(generated));
    ASSERT_GT(cJSON_GetArraySize(generated), 0);
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, generated) {
        EXPECT_FALSE(textAt(entry, "data.title").empty());
        EXPECT_GT(numberAt(entry, "data.kind"), 0);
        // Every feed playlist can be opened through the playlist path.
        JsonDoc playlist = result(
            "GET", "users/" + std::to_string(static_cast<long>(numberAt(entry, "data.uid"))) +
                       "/playlists/" +
                       std::to_string(static_cast<long>(numberAt(entry, "data.kind"))));
        EXPECT_GT(cJSON_GetArraySize(at(playlist.get(), "result.tracks")), 0);
        EXPECT_FALSE(textAt(playlist.get(), "result.tracks.0.track.id").empty());
    }
    const cJSON *days = at(feed.get(), "result.days");
    ASSERT_GT(cJSON_GetArraySize(days), 0);
    // A number in a path is an array index: the first day's first track.
    const cJSON *firstTrack = at(days, "0.tracksToPlay.0");
    ASSERT_TRUE(firstTrack);
    EXPECT_FALSE(textAt(firstTrack, "title").empty());
    EXPECT_GT(numberAt(firstTrack, "durationMs"), 0);
    // Covers come without a scheme and with a last segment the client replaces.
    std::string cover = textAt(firstTrack, "coverUri");
    // rfind with position 0 can match only at the very start, so this is a prefix test. The prefix
    // has no scheme.
    EXPECT_EQ(cover.rfind(s_service->setting("VELMOR_OAUTH_HOST") + "/covers/", 0), 0u) << cover;
    EXPECT_EQ(cover.substr(cover.size() - 3), "/%%");
    // The same feed at the single-slash address.
    EXPECT_TRUE(at(result("GET", "feed").get(), "result.generatedPlaylists"));
}

TEST_F(Api, AccountStatusNamesTheListener) {
    JsonDoc status = result("GET", "account/status");
    EXPECT_EQ(numberAt(status.get(), "result.account.uid"), s_service->uid());
}

TEST_F(Api, OwnPlaylistsListAndOpenWithTheirTracks) {
    JsonDoc list = result("GET", "users/" + uid() + "/playlists/list");
    const cJSON *playlists = at(list.get(), "result");
    ASSERT_TRUE(cJSON_IsArray(playlists));
    ASSERT_GT(cJSON_GetArraySize(playlists), 0);
    const cJSON *first = cJSON_GetArrayItem(playlists, 0);
    EXPECT_EQ(numberAt(first, "uid"), s_service->uid());
    EXPECT_FALSE(textAt(first, "ogImage").empty());
    JsonDoc playlist =
        result("GET", "users/" + uid() + "/playlists/" +
                          std::to_string(static_cast<long>(numberAt(first, "kind"))));
    // The count given in the list must agree with the tracks that come when the playlist is
    // opened.
    EXPECT_EQ(cJSON_GetArraySize(at(playlist.get(), "result.tracks")),
              numberAt(first, "trackCount"));
    EXPECT_FALSE(textAt(playlist.get(), "result.tracks.0.track.title").empty());

    // The account is the token's own, so an unknown playlist is answered with 404 and not with the
    // 403 that another account's data gets.
    HttpReply missing = s_service->api("GET", "users/" + uid() + "/playlists/999999", *s_token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(at(parseJson(missing.body).get(), "error.name"));
}

TEST_F(Api, LikedTracksHaveStringIdsThatOpenAsTracks) {
    JsonDoc likes = result("GET", "users/" + uid() + "/likes/tracks");
    const cJSON *tracks = at(likes.get(), "result.library.tracks");
    ASSERT_GT(cJSON_GetArraySize(tracks), 0);
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, tracks) {
        const cJSON *id = at(entry, "id");
        // Must stop the test here: valuestring is null for an item that is no string, and the next
        // line builds a std::string from it.
        ASSERT_TRUE(cJSON_IsString(id));
        JsonDoc track = result("GET", std::string("tracks/") + id->valuestring);
        // A single track still comes as an array, hence the index 0.
        EXPECT_EQ(textAt(track.get(), "result.0.id"), id->valuestring);
    }
    // Another account's likes are not the token's to read.
    HttpReply other = s_service->api("GET", "users/12345/likes/tracks", *s_token);
    // The token is valid but belongs to someone else, so the answer is 403; 401 is for requests
    // without an issued token.
    EXPECT_EQ(other.status, 403);
    EXPECT_EQ(textAt(parseJson(other.body).get(), "error.name"), "forbidden");
}

TEST_F(Api, TrackRecordsCarryWhatTheClientReads) {
    JsonDoc reply = result("GET", "tracks/10001");
    const cJSON *track = at(reply.get(), "result.0");
    ASSERT_TRUE(track);
    EXPECT_EQ(textAt(track, "id"), "10001");
    EXPECT_FALSE(textAt(track, "title").empty());
    EXPECT_FALSE(textAt(track, "artists.0.name").empty());
    EXPECT_FALSE(textAt(track, "albums.0.title").empty());
    EXPECT_GT(numberAt(track, "albums.0.id"), 0);
    // The duration is that of the clip the track plays: one to three seconds with --short-clips.
    EXPECT_GE(numberAt(track, "durationMs"), 900);
    EXPECT_LE(numberAt(track, "durationMs"), 3200);
    HttpReply unknown = s_service->api("GET", "tracks/99999999", *s_token);
    EXPECT_EQ(textAt(parseJson(unknown.body).get(), "error.name"), "not-found");
}

TEST_F(Api, AlbumWithTracksComesInVolumes) {
    JsonDoc track = result("GET", "tracks/10001");
    // The cast keeps decimals out of the path: std::to_string of a double 5 would give 5.000000.
    const long albumId = static_cast<long>(numberAt(track.get(), "result.0.albums.0.id"));
    JsonDoc album = result("GET", "albums/" + std::to_string(albumId) + "/with-tracks");
    // An array of arrays, one inner array of tracks per volume. The test expects the first volume
    // to hold the whole album, with track 10001 at its head.
    const cJSON *volumes = at(album.get(), "result.volumes");
    ASSERT_TRUE(cJSON_IsArray(volumes));
    const cJSON *volume = cJSON_GetArrayItem(volumes, 0);
    ASSERT_TRUE(cJSON_IsArray(volume));
    EXPECT_EQ(cJSON_GetArraySize(volume), numberAt(album.get(), "result.trackCount"));
    EXPECT_EQ(textAt(volume, "0.id"), "10001");
}

TEST_F(Api, PersonalRadioGivesOtherTracksAtEachCall) {
    const std::string path = "rotor/station/user%3Aonyourwave/tracks?settings2=true";
    // Kept across the three calls, so a track repeated within one batch fails just like one
    // repeated in a later batch.
    std::set<std::string> seen;
    for (int call = 0; call < 3; ++call) {
        JsonDoc batch = result("GET", path);
        const cJSON *sequence = at(batch.get(), "result.sequence");
        ASSERT_GT(cJSON_GetArraySize(sequence), 0);
        const cJSON *entry = nullptr;
        cJSON_ArrayForEach(entry, sequence) {
            std::string id = textAt(entry, "track.id");
            ASSERT_FALSE(id.empty());
            // insert() reports false in second when the id was already there.
            EXPECT_TRUE(seen.insert(id).second) << "track " << id << " came back in call " << call;
        }
    }
}

TEST_F(Api, SearchFindsCyrillicTextInEverySection) {
    // "Выпуск" names every Cyrillic podcast episode; "с" is in many Cyrillic names.
    struct Case {
        // Already percent-encoded UTF-8, since it is pasted into the address as it stands.
        const char *query;
        // Sections that must have hits for this query. The others may be empty, but each of the
        // five must be present as an array.
        std::vector<const char *> nonEmpty;
    };
    const Case cases[] = {
        {"%D1%81", {"tracks", "albums"}}, // с
        {"%D0%92%D0%AB%D0%9F%D0%A3%D0%A1%D0%9A",
         {"podcast_episodes"}}, // ВЫПУСК, matched case-insensitively
        {"Mix", {"playlists"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        JsonDoc reply = result("GET", std::string("search?text=") + c.query +
                                          "&page=0&type=all&nocorrect=false");
        for (const char *section :
             {"tracks", "albums", "podcasts", "podcast_episodes", "playlists"})
            EXPECT_TRUE(
                cJSON_IsArray(at(reply.get(), std::string("result.") + section + ".results")))
                << section;
        for (const char *section : c.nonEmpty)
            EXPECT_GT(
                cJSON_GetArraySize(at(reply.get(), std::string("result.") + section + ".results")),
                0)
                << section;
        EXPECT_FALSE(textAt(reply.get(), "result.best.type").empty());
        EXPECT_TRUE(at(reply.get(), "result.best.result"));
    }
    JsonDoc nothing = result("GET", "search?text=zzzzqqqq&page=0&type=all&nocorrect=false");
    // Without any hit the best match is left out.
    EXPECT_FALSE(at(nothing.get(), "result.best"));
    EXPECT_EQ(cJSON_GetArraySize(at(nothing.get(), "result.tracks.results")), 0);
}

// The page used to be read with atoi: a number past the int range wrapped around to some page,
// and trailing garbage still named one.
TEST_F(Api, SearchPageOutOfRangeIsClampedAndAPageThatIsNoNumberIsTheFirst) {
    // A page as the ids of its tracks, and whether it has the best match (the first page only).
    auto pageOf = [](const std::string &page) {
        JsonDoc reply = result("GET", "search?text=%D1%81&type=all&nocorrect=false&page=" + page);
        std::string ids = "[";
        const cJSON *track = nullptr;
        cJSON_ArrayForEach(track, at(reply.get(), "result.tracks.results")) {
            // The comma goes in only once something follows the bracket, so two tracks give
            // [10001,10002] and an empty page gives [].
            ids += (ids.size() > 1 ? "," : "") + textAt(track, "id");
        }
        return ids + "]" + (at(reply.get(), "result.best") ? " with a best match" : "");
    };
    // Three reference pages that must differ, or the cases below could not tell which page was
    // served. Page 1000 lies past the last hit, so it is empty.
    const std::string first = pageOf("0"), second = pageOf("1"), last = pageOf("1000");
    ASSERT_NE(first, second);
    ASSERT_NE(second, last);
    ASSERT_EQ(last, "[]") << "the catalogue has fewer than 10000 hits for the query";
    struct Case {
        const char *page;
        // Refers to the strings above, which outlive the table.
        const std::string &sameAs;
    };
    // Each value would show a particular mistake: 4294967297 is 2^32 + 1 and would wrap to page 1,
    // and 1x read up to its first letter would be page 1 too, both equal to second. Text that is
    // no number and negative numbers give the first page, numbers too large the last.
    const Case cases[] = {
        {"", first},          {"abc", first},
        {"1x", first},        {"-3", first},
        {"4294967297", last}, {"99999999999999999999", last},
        {"1001", last},       {"-99999999999999999999", first},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pageOf(c.page), c.sameAs) << "page=" << c.page;
}

TEST_F(Api, DownloadInformationListsSignedEntriesForBothCodecs) {
    JsonDoc info = result("GET", "tracks/10002/download-info");
    const cJSON *entries = at(info.get(), "result");
    // Stops here unless there are exactly two entries; the checks below also fix their order, mp3
    // before aac.
    ASSERT_EQ(cJSON_GetArraySize(entries), 2);
    EXPECT_EQ(textAt(entries, "0.codec"), "mp3");
    EXPECT_EQ(textAt(entries, "1.codec"), "aac");
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, entries) {
        EXPECT_GT(numberAt(entry, "bitrateInKbps"), 0);
        std::string address = textAt(entry, "downloadInfoUrl");
        EXPECT_EQ(address.rfind(s_service->base() + "/", 0), 0u) << address;
        // The added & ends the last parameter as well, so a signature is found wherever it stands:
        // an address ending in sign=abc gives abc.
        EXPECT_FALSE(velmor::test::between(address + "&", "sign=", '&').empty()) << address;
    }
}
} // namespace
