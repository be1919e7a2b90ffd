// Telling an authorization failure (the service refused the token: HTTP 401, or its error
// "session-expired") from every other failure, inside the callback that receives the error text,
// while the texts themselves stay as they are.
#include "LibraryTest.h"
#include "StatusCallback.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

using namespace velmor::test;
using ::testing::ElementsAre;

namespace {

// One line per error delivery: "<text> | authorization" or "<text> | other".
struct Kinds {
    std::vector<std::string> lines;
    const char *kept =
        nullptr; // the last error text, kept past its callback (which one must not do)

    void note(const char *error) {
        lines.push_back(std::string(error) + (c_velmor_music_is_authorization_failure(error)
                                                  ? " | authorization"
                                                  : " | other"));
        kept = error;
    }
};

void onReply(void *data, const char *, const char *error) {
    if (error)
        static_cast<Kinds *>(data)->note(error);
}

int onTrack(void *data, track_t *track, const char *error) {
    c_velmor_music_track_free(track);
    if (error)
        static_cast<Kinds *>(data)->note(error);
    return 0;
}

int onFeed(void *data, playlist_t *playlist, track_t *track, const char *error) {
    c_velmor_music_playlist_free(playlist);
    c_velmor_music_track_free(track);
    if (error)
        static_cast<Kinds *>(data)->note(error);
    return 0;
}

const std::string kExpired =
    R"({"error":{"name":"session-expired","message":"the OAuth token is not valid or has expired"}})";

class Authorization : public LibraryTest {};

TEST_F(Authorization, TheRunnerTellsARefusedTokenFromOtherFailures) {
    struct Case {
        CannedReply reply;
        std::string line;
        int status = -1;
    };
    const std::vector<Case> cases = {
        {jsonReply(R"({"error":{"name":"unauthorized","message":"no token"}})", 401),
         "no token | authorization"},
        {jsonReply(kExpired, 401), "the OAuth token is not valid or has expired | authorization"},
        // The service's error name alone says it, whatever the status.
        {jsonReply(kExpired, 200), "the OAuth token is not valid or has expired | authorization"},
        {jsonReply(R"({"error":{"name":"session-expired"}})", 403),
         "unknown error | authorization"},
        // A 401 says it, whatever the body.
        {jsonReply("<html>401 Authorization Required</html>", 401),
         "can't parse json from string: <html>401 Authorization Required</html> | authorization"},
        {jsonReply(R"({"nothing":1})", 401),
         "json with no result: {\n\t\"nothing\":\t1\n} | authorization", 0},
        // Everything else is no authorization failure.
        {jsonReply(R"({"error":{"name":"internal-error","message":"database down"}})", 500),
         "database down | other"},
        {jsonReply(R"({"error":{"name":"session-expired-not","message":"close"}})", 500),
         "close | other"},
        {jsonReply(R"({"error":{"name":"x","message":"session-expired"}})", 500),
         "session-expired | other"},
        {jsonReply("<html>500</html>", 500),
         "can't parse json from string: <html>500</html> | other"},
        {jsonReply(R"({"error":{"message":"forbidden"}})", 403), "forbidden | other"},
    };
    for (const auto &c : cases) {
        server->route("/m", c.reply);
        Kinds kinds;
        EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &kinds, onReply, "m", nullptr),
                  c.status);
        EXPECT_THAT(kinds.lines, ElementsAre(c.line));
    }
}

TEST_F(Authorization, TheMethodsAndTheirPublicParsersPassTheKindOn) {
    server->route("//feed", jsonReply(kExpired, 401));
    Kinds feed;
    EXPECT_EQ(c_velmor_music_get_feed("t", "100x100", &feed, onFeed), -1);
    EXPECT_THAT(feed.lines,
                ElementsAre("the OAuth token is not valid or has expired | authorization"));

    // A caller's own use of the runner with a public parser.
    Kinds parsed;
    method_ctx_t ctx{&parsed, reinterpret_cast<void *>(onFeed), nullptr, "t", nullptr};
    c_velmor_music_run_method("GET", "t", nullptr, &ctx, c_velmor_music_get_feed_cb, "/feed",
                              nullptr);
    EXPECT_THAT(parsed.lines,
                ElementsAre("the OAuth token is not valid or has expired | authorization"));

    server->route("//feed",
                  jsonReply(R"({"error":{"name":"internal-error","message":"later"}})", 500));
    Kinds other;
    c_velmor_music_get_feed("t", "100x100", &other, onFeed);
    EXPECT_THAT(other.lines, ElementsAre("later | other"));

    server->route("/users/7/playlists/3/delete", jsonReply(kExpired, 401));
    Statuses statuses;
    struct Seen {
        bool isAuthorization = false;
    } seen;
    static Seen *s_seen;
    s_seen = &seen;
    c_velmor_music_remove_playlist("t", 7, 3, &statuses, [](void *, const char *error) {
        s_seen->isAuthorization = c_velmor_music_is_authorization_failure(error);
    });
    EXPECT_TRUE(seen.isAuthorization);
}

// The liked tracks are fetched on helper threads and delivered later from copies; the kind
// travels with each copy.
TEST_F(Authorization, EachLikedTrackCarriesTheKindOfItsOwnFailure) {
    server->route(
        "/users/7/likes/tracks",
        jsonReply(R"({"result":{"library":{"tracks":[{"id":"1"},{"id":"2"},{"id":"3"}]}}})"));
    server->route("/tracks/1", jsonReply(kExpired, 401));
    server->route("/tracks/2",
                  jsonReply(R"({"error":{"name":"internal-error","message":"broken"}})", 500));
    server->route("/tracks/3",
                  jsonReply(R"({"error":{"name":"unauthorized","message":"gone"}})", 401));
    Kinds kinds;
    c_velmor_music_get_favorites("t", "100x100", 7, &kinds, onTrack);
    EXPECT_THAT(kinds.lines,
                ElementsAre("the OAuth token is not valid or has expired | authorization",
                            "broken | other", "gone | authorization"));
}

TEST_F(Authorization, OnlyTheTextBeingLentAnswers) {
    server->route("/m", jsonReply(kExpired, 401));
    Kinds kinds;
    c_velmor_music_run_method("GET", "t", nullptr, &kinds, onReply, "m", nullptr);
    ASSERT_THAT(kinds.lines,
                ElementsAre("the OAuth token is not valid or has expired | authorization"));
    // After the callback returned, the same pointer no longer answers (it is not even valid).
    EXPECT_EQ(c_velmor_music_is_authorization_failure(kinds.kept), 0);

    struct Inside {
        int copy = -1;
        int nested = -1;
        int outerAfterNested = -1;
    } inside;
    static Inside *s_inside;
    s_inside = &inside;
    auto check = [](void *, const char *, const char *error) {
        const std::string copy = error;
        s_inside->copy = c_velmor_music_is_authorization_failure(copy.c_str());
        // A request made from inside the callback fails otherwise; its text is told on its own,
        // and the outer one still answers after it.
        c_velmor_music_run_method(
            "GET", "t", nullptr, nullptr,
            [](void *, const char *, const char *inner) {
                s_inside->nested = c_velmor_music_is_authorization_failure(inner);
            },
            "other", nullptr);
        s_inside->outerAfterNested = c_velmor_music_is_authorization_failure(error);
    };
    server->route("/other",
                  jsonReply(R"({"error":{"name":"internal-error","message":"no"}})", 500));
    c_velmor_music_run_method("GET", "t", nullptr, nullptr, check, "m", nullptr);
    EXPECT_EQ(inside.copy, 0);
    EXPECT_EQ(inside.nested, 0);
    EXPECT_EQ(inside.outerAfterNested, 1);
    EXPECT_EQ(c_velmor_music_is_authorization_failure(nullptr), 0);
    EXPECT_EQ(
        c_velmor_music_is_authorization_failure("the OAuth token is not valid or has expired"), 0);
}

} // namespace
