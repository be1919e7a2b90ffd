// Telling a failure that may pass (no connection, a time-out, a reply cut short, a failing or
// busy service) from one that trying again will not mend, inside the callback that receives the
// error text: each case is a real failed request against the fixture server.
#include "LibraryTest.h"
#include "StatusCallback.h"

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

using namespace velmor::test;
using ::testing::ElementsAre;

namespace {

// One line per error delivery: "<text> | transient", "<text> | authorization" or "<text> | other".
struct Kinds {
    std::vector<std::string> lines;

    void note(const char *error) {
        const char *kind = c_velmor_music_is_transient_failure(error)       ? "transient"
                           : c_velmor_music_is_authorization_failure(error) ? "authorization"
                                                                            : "other";
        lines.push_back(std::string(error) + " | " + kind);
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

int onAddress(void *data, const char *address, const char *error) {
    if (error)
        static_cast<Kinds *>(data)->note(error);
    else if (address)
        static_cast<Kinds *>(data)->lines.push_back(std::string("address ") + address);
    return 0;
}

std::string errorEnvelope(const std::string &message) {
    return R"({"error":{"name":"some-error","message":")" + message + R"("}})";
}

class TransientFailure : public LibraryTest {
  protected:
    // The address of a port nobody listens on (a server was there a moment ago).
    static std::string closedBase() {
        int port = 0;
        {
            FixtureServer gone;
            port = gone.port();
        }
        return "https://127.0.0.1:" + std::to_string(port);
    }
};

TEST_F(TransientFailure, TheRunnerTellsFailuresThatMayPassFromTheRest) {
    FixtureServer stranger(FixtureServer::Trust::Untrusted);
    stranger.route("/m", jsonReply(R"({"result":1})"));
    const std::string nobody = closedBase();
    const long long limit = 64LL * 1024 * 1024;

    struct Case {
        const char *what;
        std::function<void()> arrange; // on top of a server answering "/m" with `reply`
        CannedReply reply;
        const char *kind;
        const char *token = "t";
    };
    CannedReply stalled = jsonReply(R"({"result":1})");
    stalled.stallBeforeHeaders = true;
    CannedReply cut = jsonReply(R"({"result":{"long":"aaaaaaaaaaaaaaaaaaaa"}})");
    cut.truncateAt = 10;
    const std::vector<Case> cases = {
        {"a server error page", {}, jsonReply("<html>500</html>", 500), "transient"},
        {"a service that is down, in its envelope",
         {},
         jsonReply(errorEnvelope("down"), 503),
         "transient"},
        {"a busy service", {}, jsonReply(errorEnvelope("slow down"), 429), "transient"},
        {"a gateway with nothing to say", {}, jsonReply("", 502), "transient"},
        {"a server error without a result", {}, jsonReply(R"({"x":1})", 500), "transient"},
        {"JSON cut short under a whole length", {}, jsonReply(R"({"result":{"a")"), "transient"},
        {"a reply cut short", {}, cut, "transient"},
        {"a silent server", [] { c_velmor_set_limits(0, 1, 0); }, stalled, "transient"},
        {"nothing listening",
         [&] { c_velmor_set_setting(C_VELMOR_API_BASE, nobody.c_str()); },
         {},
         "transient"},
        {"a certificate nobody trusts",
         [&] { c_velmor_set_setting(C_VELMOR_API_BASE, stranger.baseUrl().c_str()); },
         {},
         "transient"},
        // The service refused the request: asking again gets the same answer.
        {"no such thing", {}, jsonReply(errorEnvelope("not found"), 404), "other"},
        {"an error in a good reply", {}, jsonReply(errorEnvelope("bad id")), "other"},
        {"a bad request without a result", {}, jsonReply(R"({"x":1})", 400), "other"},
        {"a refused token", {}, jsonReply(errorEnvelope("no token"), 401), "authorization"},
        {"a reply over the limit", [&] { c_velmor_set_limits(5, 5, 8); },
         jsonReply(R"({"result":"more than eight bytes"})"), "other"},
        {"a token the library will not send", {}, jsonReply(R"({"result":1})"), "other", "a\nb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c_velmor_set_setting(C_VELMOR_API_BASE, server->baseUrl().c_str());
        c_velmor_set_limits(5, 5, limit);
        server->route("/m", c.reply);
        if (c.arrange)
            c.arrange();
        Kinds kinds;
        c_velmor_music_run_method("GET", c.token, nullptr, &kinds, onReply, "m", nullptr);
        ASSERT_EQ(kinds.lines.size(), 1u);
        const std::string &line = kinds.lines.front();
        EXPECT_EQ(line.substr(line.rfind(" | ") + 3), c.kind) << line;
    }
}

TEST_F(TransientFailure, TheMethodsPassTheKindOnAlsoFromHelperThreadsAndStorageHosts) {
    // A play report, as the outbox sends it.
    server->route("/play-audio", jsonReply(errorEnvelope("later"), 503));
    Statuses statuses;
    static bool s_reportWasTransient;
    s_reportWasTransient = false;
    c_velmor_music_post_current("t", "0d4c1c8a-5b7e-4b8e-9a55-9bb0a3c4a5f1", "1", 200, 10, 7,
                                &statuses, [](void *, const char *error) {
                                    s_reportWasTransient =
                                        c_velmor_music_is_transient_failure(error);
                                });
    EXPECT_TRUE(s_reportWasTransient);

    // The liked tracks are fetched on helper threads and delivered later from copies.
    server->route("/users/7/likes/tracks",
                  jsonReply(R"({"result":{"library":{"tracks":[{"id":"1"},{"id":"2"}]}}})"));
    server->route("/tracks/1", jsonReply(errorEnvelope("busy"), 503));
    server->route("/tracks/2", jsonReply(errorEnvelope("gone"), 404));
    Kinds liked;
    c_velmor_music_get_favorites("t", "100x100", 7, &liked, onTrack);
    EXPECT_THAT(liked.lines, ElementsAre("busy | transient", "gone | other"));

    // The second request of a download address goes to a storage host that does not answer, or
    // that answers with a failure. Its body is no information document then, not even one that
    // reads as one; and the failure counts before the signature is looked for.
    const std::string document = "<download-info><host>h</host><path>/p</path><ts>1</ts>"
                                 "</download-info>";
    auto xml = [](const std::string &body, int status) {
        CannedReply reply = jsonReply(body, status);
        reply.headers = {{"Content-Type", "text/xml"}};
        return reply;
    };
    server->route("/busy", xml(document, 503));
    server->route("/slow-down", xml("", 429));
    server->route("/broken", xml("<html><body>Internal Server Error</body></html>", 500));
    server->route("/gateway", xml("", 502));
    server->route("/refused", xml(document, 401));
    // "/gateway" carries no signature; "/missing" gets the fixture's 404, a JSON error envelope.
    std::string entries = R"({"codec":"mp3","downloadInfoUrl":")" + closedBase() + R"(/i"})";
    for (const char *info : {"/busy?sign=a", "/slow-down?sign=b", "/broken?sign=c", "/gateway",
                             "/refused?sign=d", "/missing?sign=e"})
        entries += R"(,{"codec":"mp3","downloadInfoUrl":")" + server->baseUrl() + info + R"("})";
    server->route("/tracks/5/download-info", jsonReply(R"({"result":[)" + entries + "]}"));
    Kinds download;
    c_velmor_music_get_download_url("t", "5", &download, onAddress);
    const std::string answered = "download information: the storage host answered HTTP ";
    EXPECT_THAT(download.lines,
                ElementsAre(std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT)) + " | transient",
                            answered + "503 | transient", answered + "429 | transient",
                            answered + "500 | transient", answered + "502 | transient",
                            answered + "401 | authorization", answered + "404 | other"));
}

TEST_F(TransientFailure, OnlyTheTextBeingLentAnswers) {
    server->route("/m", jsonReply(errorEnvelope("down"), 503));
    struct Inside {
        int original = -1;
        int copy = -1;
        const char *kept = nullptr;
    } inside;
    static Inside *s_inside;
    s_inside = &inside;
    c_velmor_music_run_method(
        "GET", "t", nullptr, nullptr,
        [](void *, const char *, const char *error) {
            const std::string copy = error;
            s_inside->original = c_velmor_music_is_transient_failure(error);
            s_inside->copy = c_velmor_music_is_transient_failure(copy.c_str());
            s_inside->kept = error;
        },
        "m", nullptr);
    EXPECT_EQ(inside.original, 1);
    EXPECT_EQ(inside.copy, 0);
    EXPECT_EQ(c_velmor_music_is_transient_failure(inside.kept), 0); // its callback has returned
    EXPECT_EQ(c_velmor_music_is_transient_failure(nullptr), 0);
}

} // namespace
