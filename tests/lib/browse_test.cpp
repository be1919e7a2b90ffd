// Browse methods over real TLS against the fixture: the request each one sends, the records its
// parser hands over (covers rewritten), how far it honours a stop, and what reaches the callback
// when the request or the reply goes wrong.
#include "LibraryTest.h"

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace velmor::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Spells out null, which std::string must not be built from, and keeps an absent text distinct
// from an empty one.
std::string text(const char *value) {
    return value ? value : "(null)";
}

// Every delivery of a browse callback, as one line: "track <id> <coverUri> <ogImage>",
// "playlist <title> <ogImage>" or "error <text>". Records are released at once.
struct Deliveries {
    std::vector<std::string> lines;
    // The default -1 matches no delivery, because answer() runs after a line was added and the
    // index is then at least 0.
    int stopAt = -1; // answer non-zero to the delivery with this index

    // The index of the newest line is compared, so with stopAt 0 the first delivery gets 1 and the
    // later ones get 0 again. That lets a test count what still arrives after a stop was asked
    // for.
    int answer() { return static_cast<int>(lines.size()) - 1 == stopAt ? 1 : 0; }
    // The callback owns the record it is given. The texts are copied into the line first, since
    // freeing the track ends their life.
    void track(track_t *track) {
        lines.push_back("track " + text(track->id) + " " + text(track->coverUri) + " " +
                        text(track->ogImage));
        c_velmor_music_track_free(track);
    }
    void playlist(playlist_t *playlist) {
        lines.push_back("playlist " + text(playlist->title) + " " + text(playlist->ogImage));
        c_velmor_music_playlist_free(playlist);
    }
    void error(const char *error) { lines.push_back("error " + text(error)); }
};

// A call with neither track nor error is still noted, as "error (null)", so an empty delivery
// cannot pass unseen. Each call therefore adds at least one line before answer() looks at the
// count.
int onTrack(void *data, track_t *track, const char *error) {
    auto *d = static_cast<Deliveries *>(data);
    if (track)
        d->track(track);
    if (error || !track)
        d->error(error);
    return d->answer();
}

int onPlaylist(void *data, playlist_t *playlist, const char *error) {
    auto *d = static_cast<Deliveries *>(data);
    if (playlist)
        d->playlist(playlist);
    if (error || !playlist)
        d->error(error);
    return d->answer();
}

// The feed uses one callback for both kinds of record, so either pointer may be null; only when
// both are does the call count as an error.
int onFeed(void *data, playlist_t *playlist, track_t *track, const char *error) {
    auto *d = static_cast<Deliveries *>(data);
    if (playlist)
        d->playlist(playlist);
    if (track)
        d->track(track);
    if (error || (!playlist && !track))
        d->error(error);
    return d->answer();
}

// A result takes precedence over an error here, and the answer is 0 whatever stopAt says.
int onText(void *data, const char *result, const char *error) {
    auto *d = static_cast<Deliveries *>(data);
    d->lines.push_back(result ? "text " + std::string(result) : "error " + text(error));
    return 0;
}

// One browse method, called with a cover size and collecting into d.
using Call = std::function<int(const char *size, Deliveries &d)>;

// The wrappers fix the token and the ids (user 7, playlist 3, album 42, track 1234:5678), which
// the expected request paths below repeat. Changing one here means changing those paths too.
const Call feed = [](const char *size, Deliveries &d) {
    return c_velmor_music_get_feed("tok", size, &d, onFeed);
};
const Call playlistTracks = [](const char *size, Deliveries &d) {
    return c_velmor_music_get_playlist_tracks("tok", size, 7, 3, &d, onTrack);
};
const Call trackById = [](const char *size, Deliveries &d) {
    return c_velmor_music_get_track_by_id("tok", size, "1234:5678", &d, onTrack);
};
const Call albumTracks = [](const char *size, Deliveries &d) {
    return c_velmor_music_get_album_tracks("tok", size, 42, &d, onTrack);
};
const Call userPlaylists = [](const char *size, Deliveries &d) {
    return c_velmor_music_get_user_playlists("tok", size, 7, &d, onPlaylist);
};
const Call radio = [](const char *size, Deliveries &d) {
    return c_velmor_music_get_onyourwave("tok", size, &d, onTrack);
};
// Lyrics have no cover, so the size is dropped; the parameter is there to fit Call and let lyrics
// share the tables.
const Call lyrics = [](const char *, Deliveries &d) {
    return c_velmor_music_get_track_lyrics("tok", "55", &d, onText);
};

class Browse : public LibraryTest {};

TEST_F(Browse, EachMethodSendsItsGetWithTheToken) {
    struct Case {
        const char *name;
        std::function<void()> call;
        std::string target;
    };
    // Shared by all the cases because only the requests are checked here, not what was delivered.
    Deliveries d;
    // The runner puts a slash before the method name, so a name that itself starts with one, as
    // the feed's does, arrives as "//feed". Targets are compared whole, query included.
    const std::vector<Case> cases = {
        {"feed", [&] { feed("100x100", d); }, "//feed"},
        {"playlist tracks", [&] { playlistTracks("100x100", d); }, "/users/7/playlists/3"},
        {"track by id", [&] { trackById("100x100", d); }, "/tracks/1234:5678"},
        {"album", [&] { albumTracks("100x100", d); }, "/albums/42/with-tracks"},
        {"negative album id",
         [&] { c_velmor_music_get_album_tracks("tok", nullptr, -5, &d, onTrack); },
         "/albums/-5/with-tracks"},
        {"user playlists", [&] { userPlaylists("100x100", d); }, "/users/7/playlists/list"},
        {"radio", [&] { radio("100x100", d); },
         "/rotor/station/user%3Aonyourwave/tracks?settings2=true"},
        {"uid", [&] { c_velmor_music_get_uid("tok"); }, "/account/status"},
        {"lyrics", [&] { lyrics(nullptr, d); }, "/tracks/55/lyrics?timeStamp=10&sign=0"},
        {"favorites", [&] { c_velmor_music_get_favorites("tok", "100x100", 7, &d, onTrack); },
         "/users/7/likes/tracks"},
    };
    // An empty result is enough for every method, and it gives favorites no liked tracks to fetch,
    // which would add requests of their own.
    server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":{}})"); });
    for (const auto &c : cases) {
        server->clearRequests();
        c.call();
        auto requests = server->requests();
        // Stops the test here if the count is wrong, since requests[0] is read next.
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "GET") << c.name;
        EXPECT_EQ(requests[0].target, c.target) << c.name;
        EXPECT_EQ(requests[0].header("Authorization"), "OAuth tok") << c.name;
        EXPECT_EQ(requests[0].body, "") << c.name;
    }
}

TEST_F(Browse, TheFeedDeliversPlaylistsThenTheTracksOfEveryDay) {
    // The entries without data or tracksToPlay must be skipped without ending the walk, which
    // leaves five deliveries from this reply. The numeric id 2 has to come out as the text "2".
    server->route("//feed", jsonReply(R"({"result":{
        "generatedPlaylists":[{"data":{"title":"P1","ogImage":"img.host/p/1/%%"}},{"type":"without data"},
                              {"data":{"title":"P2","ogImage":"nohost"}}],
        "days":[{"tracksToPlay":[{"id":"1","coverUri":"c.host/a/b/%%","ogImage":"o.host/x/%%"},{"id":2}]},
                {"day":"without tracks"},
                {"tracksToPlay":[{"id":"3"}]}]}})"));
    Deliveries d;
    EXPECT_EQ(feed("100x100", d), 0);
    EXPECT_THAT(d.lines, ElementsAre("playlist P1 https://img.host/p/1/100x100",
                                     "playlist P2 https:///100x100",
                                     "track 1 https://c.host/a/b/100x100 https://o.host/x/100x100",
                                     "track 2 (null) (null)", "track 3 (null) (null)"));
}

TEST_F(Browse, TrackListsDeliverEveryEntryWithATrack) {
    struct Case {
        const char *name;
        Call call;
        std::string path;
        std::string result;
        std::vector<std::string> lines;
    };
    // Entries of the wrong shape are passed over: a list entry without "track", a volume that is a
    // string. Track by id takes the first array element alone, and an empty array gives no
    // delivery at all, not even an error.
    const std::vector<Case> cases = {
        {"playlist tracks",
         playlistTracks,
         "/users/7/playlists/3",
         R"({"tracks":[{"track":{"id":"1","coverUri":"h/c/%%"}},{"id":9},{"track":{"id":2}}]})",
         {"track 1 https://h/c/s (null)", "track 2 (null) (null)"}},
        {"radio",
         radio,
         "/rotor/station/user%3Aonyourwave/tracks",
         R"({"sequence":[{"type":"ad"},{"track":{"id":"8","ogImage":"h/o/%%"}}]})",
         {"track 8 (null) https://h/o/s"}},
        {"album",
         albumTracks,
         "/albums/42/with-tracks",
         R"({"volumes":[[{"id":"1"},{"id":"2"},{"id":"3"}],"not a volume",[{"id":"4"},{"id":"5"},{"id":"6"}]]})",
         {"track 1 (null) (null)", "track 2 (null) (null)", "track 3 (null) (null)",
          "track 4 (null) (null)", "track 5 (null) (null)", "track 6 (null) (null)"}},
        {"track by id: the first of the array",
         trackById,
         "/tracks/1234:5678",
         R"([{"id":"1234:5678","coverUri":"h/c/%%"},{"id":"other"}])",
         {"track 1234:5678 https://h/c/s (null)"}},
        {"track by id: none", trackById, "/tracks/1234:5678", "[]", {}},
        {"user playlists",
         userPlaylists,
         "/users/7/playlists/list",
         R"([{"title":"A","ogImage":"h/p/%%"},{"title":"B"}])",
         {"playlist A https://h/p/orig", "playlist B (null)"}},
    };
    for (const auto &c : cases) {
        // The radio request also carries "?settings2=true", so its route here relies on being
        // matched without the query.
        server->route(c.path, jsonReply(R"({"result":)" + c.result + "}"));
        Deliveries d;
        EXPECT_EQ(c.call("s", d), 0) << c.name;
        EXPECT_THAT(d.lines, ElementsAreArray(c.lines)) << c.name;
    }
}

TEST_F(Browse, CoverAddressesEndInTheSizeOrOrig) {
    // Replies carrying one cover text in the place each method reads it.
    auto tracks = [](const std::string &cover) {
        // The cover is spliced into the JSON as it stands, so a case must not use quotes or
        // backslashes in it. It fills both coverUri and ogImage, so one line checks both rewrites.
        return R"({"result":{"tracks":[{"track":{"id":"1","coverUri":")" + cover +
               R"(","ogImage":")" + cover + R"("}}]}})";
    };
    auto playlists = [](const std::string &cover) {
        return R"({"result":[{"title":"A","ogImage":")" + cover + R"("}]})";
    };
    auto feedPlaylists = [](const std::string &cover) {
        return R"({"result":{"generatedPlaylists":[{"data":{"title":"A","ogImage":")" + cover +
               R"("}}]}})";
    };
    struct Case {
        const char *name;
        Call call;
        std::function<std::string(const std::string &)> reply;
        const char *size;
        std::string cover; // the cover text the service gives
        std::string line;
    };
    // Each case changes one thing: the shape of the cover, the size or the method. A null size
    // means "orig", and user playlists end in "orig" for either size.
    const std::vector<Case> cases = {
        {"host, path and a last segment", playlistTracks, tracks, "100x100",
         "avatars.host/get/abc/%%",
         "track 1 https://avatars.host/get/abc/100x100 https://avatars.host/get/abc/100x100"},
        {"no slash at all", playlistTracks, tracks, "100x100", "avatars.host",
         "track 1 https:///100x100 https:///100x100"},
        {"a null size", playlistTracks, tracks, nullptr, "h/p/%%",
         "track 1 https://h/p/orig https://h/p/orig"},
        {"user playlists ignore the size", userPlaylists, playlists, "100x100", "h/p/%%",
         "playlist A https://h/p/orig"},
        {"user playlists with a null size", userPlaylists, playlists, nullptr, "h/p/%%",
         "playlist A https://h/p/orig"},
        {"feed playlists take the size", feed, feedPlaylists, "200x200", "h/p/%%",
         "playlist A https://h/p/200x200"},
    };
    for (const auto &c : cases) {
        const std::string body = c.reply(c.cover);
        // The body is captured by value because the handler stays installed after this iteration's
        // local is gone.
        server->fallback([body](const RecordedRequest &) { return jsonReply(body); });
        Deliveries d;
        c.call(c.size, d);
        EXPECT_THAT(d.lines, ElementsAre(c.line)) << c.name;
    }
}

TEST_F(Browse, AStopRequestEndsTheWalkWhereTheMethodHonoursIt) {
    struct Case {
        const char *name;
        Call call;
        std::string reply;
        // Counts the deliveries made in spite of the stop, so 1 means the method ended its walk at
        // once.
        size_t deliveries; // with the callback answering non-zero to the first
    };
    // In the feed a stop must leave both loops: after the first playlist no day is visited, and
    // after the first track neither the rest of that day nor the next one. The album method
    // ignores the answer, so all six tracks of its two volumes arrive.
    const std::vector<Case> cases = {
        {"feed: the first playlist ends everything, days included", feed,
         R"({"generatedPlaylists":[{"data":{}},{"data":{}}],"days":[{"tracksToPlay":[{"id":"1"}]}]})",
         1},
        {"feed: a stop on the first track", feed,
         R"({"days":[{"tracksToPlay":[{"id":"1"}]},{"tracksToPlay":[{"id":"2"}]}]})", 1},
        {"playlist tracks", playlistTracks, R"({"tracks":[{"track":{}},{"track":{}}]})", 1},
        {"radio", radio, R"({"sequence":[{"track":{}},{"track":{}}]})", 1},
        {"user playlists", userPlaylists, R"([{},{},{}])", 1},
        {"album: two volumes of three, all delivered", albumTracks,
         R"({"volumes":[[{"id":"1"},{"id":"2"},{"id":"3"}],[{"id":"4"},{"id":"5"},{"id":"6"}]]})",
         6},
    };
    for (const auto &c : cases) {
        server->fallback(
            [&](const RecordedRequest &) { return jsonReply(R"({"result":)" + c.reply + "}"); });
        Deliveries d;
        // Only the first delivery answers non-zero, so a method that carries on shows up as extra
        // lines.
        d.stopAt = 0;
        c.call(nullptr, d);
        EXPECT_EQ(d.lines.size(), c.deliveries) << c.name;
    }
}

TEST_F(Browse, ARunnerErrorIsDeliveredOnceAndNothingElse) {
    // Every method is run against every reply below, 28 pairs in all, because the error path
    // should not depend on the method.
    const std::vector<std::pair<const char *, Call>> methods = {
        {"feed", feed},         {"playlist tracks", playlistTracks}, {"track by id", trackById},
        {"album", albumTracks}, {"user playlists", userPlaylists},   {"radio", radio},
        {"lyrics", lyrics},
    };
    struct Reply {
        CannedReply reply;
        std::string error;
        // What the call itself returns, which is separate from the error text: a well-formed reply
        // without a result still returns 0 although an error is delivered.
        int status;
    };
    // The body is cut after 5 bytes, so libcurl sees the transfer end early and reports a partial
    // file; the JSON is never parsed.
    CannedReply truncated = jsonReply(R"({"result":{"tracks":[]}})");
    truncated.truncateAt = 5;
    // The first reply has an error and a usable result side by side, and the error must win
    // without the track being delivered. Text that is not JSON is quoted in full in the message,
    // and JSON without a result is quoted as cJSON prints it, with tabs and newlines.
    const std::vector<Reply> replies = {
        {jsonReply(R"({"error":{"message":"bad token"},"result":{"tracks":[{"track":{}}]}})", 401),
         "bad token", -1},
        {jsonReply("<html>down</html>", 502), "can't parse json from string: <html>down</html>",
         -1},
        {jsonReply(R"({"other":1})"), "json with no result: {\n\t\"other\":\t1\n}", 0},
        {truncated, curl_easy_strerror(CURLE_PARTIAL_FILE), -1},
    };
    for (const auto &[name, call] : methods) {
        for (const auto &r : replies) {
            server->fallback([&](const RecordedRequest &) { return r.reply; });
            Deliveries d;
            EXPECT_EQ(call("100x100", d), r.status) << name << ": " << r.error;
            EXPECT_THAT(d.lines, ElementsAre("error " + r.error)) << name;
        }
    }
}

TEST_F(Browse, ATransferFailureIsDelivered) {
    // The port has to be read before the server is destroyed. Afterwards nothing listens there and
    // the connection is refused.
    const int port = server->port();
    server.reset();
    c_velmor_set_setting(C_VELMOR_API_BASE, ("https://127.0.0.1:" + std::to_string(port)).c_str());
    Deliveries d;
    EXPECT_EQ(feed("100x100", d), -1);
    // The text is taken from libcurl, not written out, because its wording may differ between
    // versions.
    EXPECT_THAT(d.lines,
                ElementsAre("error " + std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT))));
    // This call has no callback to carry an error, so 0 is the only sign of the failure.
    EXPECT_EQ(c_velmor_music_get_uid("tok"), 0);
}

TEST_F(Browse, TheAccountIdIsZeroWhenNoneCouldBeHad) {
    struct Case {
        std::string reply;
        int uid;
    };
    // Member names match whatever their case, so "ACCOUNT" and "Uid" are found. 1e12 does not fit
    // an int and is held at the largest one, 2147483647. A missing uid, a result of another shape,
    // a service error and broken JSON all give 0.
    const std::vector<Case> cases = {
        {R"({"result":{"account":{"uid":123456}}})", 123456},
        {R"({"result":{"ACCOUNT":{"Uid":77}}})", 77},
        {R"({"result":{"account":{"uid":1e12}}})", 2147483647},
        {R"({"result":{"account":{"login":"x"}}})", 0},
        {R"({"result":{"permissions":{}}})", 0},
        {R"({"result":[1,2]})", 0},
        {R"({"error":{"message":"expired"}})", 0},
        {"not json", 0},
    };
    for (const auto &c : cases) {
        server->route("/account/status", jsonReply(c.reply));
        EXPECT_EQ(c_velmor_music_get_uid("tok"), c.uid) << c.reply;
    }
}

TEST_F(Browse, ThePublicParsersWorkWithTheRunner) {
    server->route("/m",
                  jsonReply(R"({"result":{"tracks":[{"track":{"id":"5","coverUri":"h/c/%%"}}]}})"));
    Deliveries d;
    // The callback travels as a void pointer, so the compiler cannot check it: its real type must
    // be the one the chosen parser calls, here the track callback.
    method_ctx_t ctx{&d, reinterpret_cast<void *>(onTrack), "50x50", "tok", nullptr};
    EXPECT_EQ(c_velmor_music_run_method("GET", "tok", nullptr, &ctx,
                                        c_velmor_music_get_playlist_tracks_cb, "m", nullptr),
              0);
    EXPECT_THAT(d.lines, ElementsAre("track 5 https://h/c/50x50 (null)"));

    server->route("/m", jsonReply(R"({"result":{"account":{"uid":31}}})"));
    // The uid parser takes a pointer to the int directly, not a method_ctx_t, and writes it only
    // on success, so the variable needs a starting value.
    int uid = 0;
    c_velmor_music_run_method("GET", "tok", nullptr, &uid, c_velmor_music_get_uid_cb, "m", nullptr);
    EXPECT_EQ(uid, 31);

    server->route("/m", jsonReply(R"({"result":{"lyrics":"la la"}})"));
    Deliveries words;
    method_ctx_t lyricsCtx{&words, reinterpret_cast<void *>(onText), nullptr, "tok", nullptr};
    c_velmor_music_run_method("GET", "tok", nullptr, &lyricsCtx, c_velmor_music_get_track_lyrics_cb,
                              "m", nullptr);
    // The callback gets the whole result object printed as JSON, not just the words inside it.
    EXPECT_THAT(words.lines, ElementsAre("text {\n\t\"lyrics\":\t\"la la\"\n}"));
}

TEST_F(Browse, AnUnparsableResultIsReportedOnlyByTheMethodsThatSaySo) {
    struct Case {
        const char *name;
        reply_cb_t parser;
        bool reports;
    };
    // Only the parser's own failure to read the text divides these methods: five tell the
    // callback, while album and user playlists return without a delivery.
    const std::vector<Case> cases = {
        {"feed", c_velmor_music_get_feed_cb, true},
        {"playlist tracks", c_velmor_music_get_playlist_tracks_cb, true},
        {"track by id", c_velmor_music_get_track_by_id_cb, true},
        {"favorites", c_velmor_music_get_favorites_cb, true},
        {"radio", c_velmor_music_get_onyourwave_cb, true},
        {"album", c_velmor_music_get_album_tracks_cb, false},
        {"user playlists", c_velmor_music_get_user_playlists_cb, false},
    };
    for (const auto &c : cases) {
        Deliveries d;
        // The feed's callback has its own type; the others take a track or playlist callback.
        void *callback = c.parser == c_velmor_music_get_feed_cb ? reinterpret_cast<void *>(onFeed)
                         : c.parser == c_velmor_music_get_user_playlists_cb
                             ? reinterpret_cast<void *>(onPlaylist)
                             : reinterpret_cast<void *>(onTrack);
        method_ctx_t ctx{&d, callback, "100x100", "tok", nullptr};
        // Parsers are called directly with a text and a null error, as the runner would after a
        // good reply.
        c.parser(&ctx, "{not json", nullptr);
        if (c.reports)
            EXPECT_THAT(d.lines, ElementsAre("error can't parse json from string: {not json"))
                << c.name;
        else
            EXPECT_THAT(d.lines, ElementsAre()) << c.name;

        // An error handed in by the runner is passed on by every parser, including the two that
        // keep quiet about broken JSON.
        Deliveries forwarded;
        method_ctx_t errorCtx{&forwarded, callback, "100x100", "tok", nullptr};
        c.parser(&errorCtx, nullptr, "from the runner");
        EXPECT_THAT(forwarded.lines, ElementsAre("error from the runner")) << c.name;
    }
    // 5 is a value neither call could produce, so finding it unchanged shows that both failures
    // leave the caller's variable alone.
    int uid = 5;
    c_velmor_music_get_uid_cb(&uid, "{not json", nullptr);
    c_velmor_music_get_uid_cb(&uid, nullptr, "from the runner");
    EXPECT_EQ(uid, 5);
    EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(Browse, UnsafeTrackIdsAreRefusedBeforeAnythingIsSent) {
    // Any request that slipped out would get a valid track back, so it would show both as a track
    // line and in the request count.
    server->fallback(
        [](const RecordedRequest &) { return jsonReply(R"({"result":[{"id":"1"}]})"); });
    // The ids hold characters that would alter the request path or its query, or are empty or a
    // lone dot segment. A comma and a line break are refused as well.
    const std::vector<const char *> unsafe = {"../account", "a/b", "a b", "a?b=c", "a#b", "a%2Fb",
                                              ".",          "..",  "",    "1,2",   "a\nb"};
    for (const char *id : unsafe) {
        Deliveries d;
        // A refusal returns -1 and still reaches the callback, exactly once, so a caller waiting
        // for a delivery is not left without one.
        EXPECT_EQ(c_velmor_music_get_track_by_id("tok", "100x100", id, &d, onTrack), -1) << id;
        Deliveries words;
        EXPECT_EQ(c_velmor_music_get_track_lyrics("tok", id, &words, onText), -1) << id;
        ASSERT_EQ(d.lines.size(), 1u) << id;
        EXPECT_THAT(d.lines[0], HasSubstr("refusing to send track id")) << id;
        ASSERT_EQ(words.lines.size(), 1u) << id;
        EXPECT_THAT(words.lines[0], HasSubstr("refusing to send track id")) << id;
    }
    Deliveries none;
    // A null id takes the same way out: -1 and a single delivery, whose text is not checked here.
    EXPECT_EQ(c_velmor_music_get_track_by_id("tok", "100x100", nullptr, &none, onTrack), -1);
    EXPECT_EQ(none.lines.size(), 1u);
    // Covers all the refused ids above at once, for both methods.
    EXPECT_EQ(server->requestCount(), 0u);

    // Colons, dashes, underscores and dots within an id are allowed and sent unescaped, so
    // "1234:5678" is requested as "/tracks/1234:5678".
    for (const char *id : {"1234:5678", "42", "a-b_c.d"}) {
        server->clearRequests();
        Deliveries d;
        c_velmor_music_get_track_by_id("tok", "100x100", id, &d, onTrack);
        ASSERT_EQ(server->requestCount(), 1u) << id;
        EXPECT_EQ(server->requests()[0].target, std::string("/tracks/") + id);
    }
}

TEST_F(Browse, ANullCallbackStillMakesTheRequest) {
    // One reply serves both methods: the feed reads generatedPlaylists and playlist tracks reads
    // tracks. Each therefore has a record it would deliver, which is what puts the null callback
    // to the test.
    server->fallback([](const RecordedRequest &) {
        return jsonReply(
            R"({"result":{"tracks":[{"track":{"id":"1"}}],"generatedPlaylists":[{"data":{}}]}})");
    });
    // A missing callback is no failure: the request is made, the reply is parsed and the call
    // returns 0.
    EXPECT_EQ(c_velmor_music_get_feed("tok", "100x100", nullptr, nullptr), 0);
    EXPECT_EQ(c_velmor_music_get_playlist_tracks("tok", "100x100", 1, 2, nullptr, nullptr), 0);
    EXPECT_EQ(server->requestCount(), 2u);
}

} // namespace
