// The request runner over real TLS against the fixture server: what is sent, and what the reply
// parser receives for each kind of reply.
#include "CountingAllocator.h"
#include "LibraryTest.h"
#include "runner.h"

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace velmor::test;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// The Runner tests script the fixture server, run requests with record as the reply parser, and
// compare the return value, what the parser was handed and what the server recorded. Received
// keeps the two texts as optionals, so a null argument stays distinct from an empty text, and
// counts the calls. Some tests change the library's allocator, limits, session reuse or base
// address around a request; those that swap the allocator pass nulls afterwards to return to the
// default one. The ReplyBuffer tests at the end need no server: they drive init_str and writefunc
// directly, including with allocators that fail.
struct Received {
    int calls = 0;
    std::optional<std::string> result;
    std::optional<std::string> error;
};

// The texts are copied, so the checks do not depend on how long the runner keeps its buffers. A
// null argument leaves its optional untouched, and a second call would show in the count.
void record(void *context, const char *result, const char *error) {
    auto *received = static_cast<Received *>(context);
    ++received->calls;
    if (result)
        received->result = result;
    if (error)
        received->error = error;
}

class Runner : public LibraryTest {};

TEST_F(Runner, SendsTheHeadersInOrderWithTheToken) {
    server->route("/account/status", jsonReply(R"({"result":{}})"));
    Received received;
    c_velmor_music_run_method("GET", "tok123", nullptr, &received, record, "account/status",
                              nullptr);

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/account/status");
    // Host names the fixture's own address and is left out. The rest is compared as an exact,
    // ordered list, so a header that curl adds by itself would fail the test.
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto &header : requests[0].headers)
        if (header.first != "Host")
            ours.push_back(header);
    EXPECT_THAT(ours, ElementsAre(Pair("Connection", "close"),
                                  Pair("Content-Type", "application/x-www-form-urlencoded"),
                                  Pair("Accept", "application/json"),
                                  Pair("Authorization", "OAuth tok123")));
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(Runner, ComposesTheAddressFromPathAndQueryPieces) {
    struct Case {
        const char *path;
        std::vector<const char *> query;
        std::string target;
    };
    // The path is joined to the base with a slash of its own, so "/feed" ends up with two. The
    // first query piece follows a question mark and the later ones an ampersand.
    const std::vector<Case> cases = {
        {"account/status", {}, "/account/status"},
        {"/feed", {}, "//feed"},
        {"search", {"text=a"}, "/search?text=a"},
        {"search", {"text=a", "type=all", "page=0"}, "/search?text=a&type=all&page=0"},
    };
    server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":1})"); });
    for (const auto &c : cases) {
        // The count and the first request checked below must belong to this case alone.
        server->clearRequests();
        Received received;
        auto pieces = c.query;
        // The runner reads pieces up to the first null. Padding to three lets one call serve every
        // case: with one piece the list ends at pieces[1], and with three the closing nullptr ends
        // it.
        pieces.resize(3, nullptr);
        testing::internal::CaptureStdout();
        c_velmor_music_run_method("GET", "t", nullptr, &received, record, c.path, pieces[0],
                                  pieces[1], pieces[2], nullptr);
        std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(server->requestCount(), 1u) << c.target;
        EXPECT_EQ(server->requests()[0].target, c.target);
        // The runner writes the full address to stdout, and the capture encloses just that one
        // call.
        EXPECT_EQ(printed, "REQUEST STRING: " + server->baseUrl() + c.target + "\n");
    }
}

TEST_F(Runner, SendsABodyWithPost) {
    server->route("/play-audio", jsonReply(R"({"result":"ok"})"));
    Received received;
    EXPECT_EQ(c_velmor_music_run_method("POST", "t", "track-id=1&from=x", &received, record,
                                        "play-audio", nullptr),
              0);
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "track-id=1&from=x");
    // A result that is a JSON string reaches the parser as JSON text, with its quotes still on.
    EXPECT_EQ(received.result, "\"ok\"");
}

TEST_F(Runner, UnwrapsTheEnvelope) {
    struct Case {
        std::string reply;
        std::optional<std::string> result;
        std::optional<std::string> error;
        int status;
    };
    // Member names match in any case, an error outweighs a result beside it, and a message that is
    // missing or not a string becomes "unknown error". Results are printed anew from the parsed
    // tree, which explains the tabs and line breaks that the replies do not have. A reply with
    // neither member hands the parser an error, yet the run returns 0.
    const std::vector<Case> cases = {
        {R"({"result":{"uid":7}})", "{\n\t\"uid\":\t7\n}", std::nullopt, 0},
        {R"({"Result":[1,2]})", "[1, 2]", std::nullopt, 0},
        {R"({"error":{"name":"x","message":"bad token"}})", std::nullopt, "bad token", -1},
        {R"({"ERROR":{"MESSAGE":"shouting"}})", std::nullopt, "shouting", -1},
        {R"({"error":{"name":"x"}})", std::nullopt, "unknown error", -1},
        {R"({"error":{"message":5}})", std::nullopt, "unknown error", -1},
        {R"({"result":1,"error":{"message":"both"}})", std::nullopt, "both", -1},
        {R"({"other":true})", std::nullopt, "json with no result: {\n\t\"other\":\ttrue\n}", 0},
        {"", std::nullopt, "can't parse json from string: ", -1},
        {"<html>oops</html>", std::nullopt, "can't parse json from string: <html>oops</html>", -1},
    };
    for (const auto &c : cases) {
        server->route("/m", jsonReply(c.reply));
        Received received;
        int status =
            c_velmor_music_run_method("GET", "t", nullptr, &received, record, "m", nullptr);
        EXPECT_EQ(status, c.status) << c.reply;
        // The parser is called exactly once for each kind of reply, also when the reply is empty
        // or is not JSON.
        EXPECT_EQ(received.calls, 1) << c.reply;
        EXPECT_EQ(received.result, c.result) << c.reply;
        EXPECT_EQ(received.error, c.error) << c.reply;
    }
}

TEST_F(Runner, TheLibraryParsersReceiveTheParsedResult) {
    server->route("/m", jsonReply(R"({"result":{"tracks":[{"id":"5"}]}})"));
    struct Seen {
        std::string id;
        bool error = false;
    } seen;
    // Without captures the lambda converts to a plain function pointer, so its target object has
    // to come in through the context.
    auto callback = [](void *context, const cJSON *result, const char *error) {
        auto *s = static_cast<Seen *>(context);
        s->error = error != nullptr;
        // On an error there is no tree to read. child is the first member of the first track, so
        // this finds the id just because the reply puts nothing before it.
        if (result)
            s->id =
                cJSON_GetArrayItem(cJSON_GetObjectItem(result, "tracks"), 0)->child->valuestring;
    };
    // This entry point takes the query pieces as one list instead of a row of arguments ended by
    // null; an empty list means no query.
    EXPECT_EQ(cvm_run_method_json("GET", "t", nullptr, &seen, callback, "m", {}), 0);
    EXPECT_FALSE(seen.error);
    EXPECT_EQ(seen.id, "5");
}

TEST_F(Runner, ANullTokenOrPathIsSentAsEmptyText) {
    server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":0})"); });
    Received received;
    // The nullptr after record is the missing path, and the last one ends the empty list of
    // pieces. What remains of the address is the slash that joins the path to the base.
    c_velmor_music_run_method("GET", nullptr, nullptr, &received, record, nullptr, nullptr);
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/");
    EXPECT_EQ(requests[0].header("Authorization"), "OAuth ");
}

TEST_F(Runner, ATokenWithALineBreakCannotAddHeaders) {
    server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":0})"); });
    // A bare line feed is refused just like a carriage return with a line feed. The parser gets
    // the error and nothing is sent.
    for (const char *token : {"tok\r\nX-Injected: 1", "tok\nX-Injected: 1"}) {
        Received received;
        EXPECT_EQ(c_velmor_music_run_method("GET", token, nullptr, &received, record, "m", nullptr),
                  -1);
        EXPECT_EQ(received.error, "refusing to send a token that holds a line break");
    }
    EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(Runner, LongTextsAreSentWhole) {
    server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":0})"); });
    // A fixed-size buffer for the header or the address, shorter than these texts, would show up
    // as a cut.
    const std::string token(3000, 'k');
    const std::string piece = "text=" + std::string(2000, 'q');
    Received received;
    c_velmor_music_run_method("GET", token.c_str(), nullptr, &received, record, "search",
                              piece.c_str(), nullptr);
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/search?" + piece);
    EXPECT_EQ(requests[0].header("Authorization"), "OAuth " + token);

    const std::string page(4096, 'x'); // as long as a quoted reply may be
    server->route("/m", jsonReply(page));
    Received bad;
    c_velmor_music_run_method("GET", "t", nullptr, &bad, record, "m", nullptr);
    // 4096 bytes are still quoted whole and without an ellipsis; the next test starts with one
    // byte more.
    EXPECT_EQ(bad.error, "can't parse json from string: " + page);
}

// The ellipsis takes three bytes in UTF-8, which leaves 4096 - 3 = 4093 for the quoted start.
const std::string kEllipsis = "\xE2\x80\xA6";

// Regression: a 60 MB error page became a 60 MB error text. A quoted reply keeps its start and
// ends in an ellipsis, 4096 bytes in all, and no UTF-8 sequence is cut in half.
TEST_F(Runner, ErrorTextsQuoteAtMostFourKibibytesOfTheReply) {
    const std::string cyrillic = "\xD0\x96"; // Ж, two bytes
    std::string evenCyrillic;
    while (evenCyrillic.size() < 5000)
        evenCyrillic += cyrillic;
    const std::string html = "<html>" + std::string(6 * 1024 * 1024, 'x') + "</html>";
    struct Case {
        std::string reply;
        std::string error;
    };
    // With a leading x the 4093 bytes are 1 + 2046 * 2, so the cut falls between two letters and
    // nothing more is dropped. In the last case the 13 bytes before the first o (brace, line
    // break, tab, quoted name, colon, tab and quote) count towards the limit too. An error message
    // taken from the reply is shortened by the same rule.
    const std::vector<Case> cases = {
        {std::string(4097, 'x'),
         "can't parse json from string: " + std::string(4093, 'x') + kEllipsis},
        {html, "can't parse json from string: " + html.substr(0, 4093) + kEllipsis},
        // 4093 bytes of two-byte letters end in the middle of one: the cut goes before it.
        {evenCyrillic, "can't parse json from string: " + evenCyrillic.substr(0, 4092) + kEllipsis},
        {"x" + evenCyrillic,
         "can't parse json from string: x" + evenCyrillic.substr(0, 4092) + kEllipsis},
        {R"({"error":{"message":")" + std::string(10000, 'm') + R"("}})",
         std::string(4093, 'm') + kEllipsis},
        {R"({"other":")" + std::string(10000, 'o') + R"("})",
         "json with no result: " + std::string("{\n\t\"other\":\t\"") +
             std::string(4093 - 13, 'o') + kEllipsis},
    };
    for (const auto &c : cases) {
        // The status is 500 for every case, yet the error texts are built from the body.
        server->route("/m", jsonReply(c.reply, 500));
        Received received;
        c_velmor_music_run_method("GET", "t", nullptr, &received, record, "m", nullptr);
        ASSERT_TRUE(received.error.has_value());
        EXPECT_EQ(*received.error, c.error) << c.reply.substr(0, 40);
        // The introducing words come on top of the 4096 bytes. The longer of the two, "can't parse
        // json from string: ", has 30.
        EXPECT_LE(received.error->size(), 4096u + 30u);
    }
}

// An allocation curl makes for one header line (here the Authorization, by its size alone) fails:
// the request must not go out without it.
TEST_F(Runner, AHeaderThatCannotBeAppendedFailsTheRequest) {
    server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":0})"); });
    const std::string token(1234, 't');
    // A lambda passed as a plain function pointer cannot capture a local variable, but it can read
    // a static one.
    static size_t s_failingSize;
    // The header line with its closing zero: 21 + 1234 + 1 = 1256 bytes. Only allocations of
    // exactly this size fail, and the odd token length makes it unlikely that another block has
    // the same size.
    s_failingSize = std::string("Authorization: OAuth ").size() + token.size() + 1;
    c_velmor_set_allocator(
        [](size_t size) { return size == s_failingSize ? nullptr : std::malloc(size); }, nullptr,
        nullptr);
    Received received;
    testing::internal::CaptureStderr();
    int status =
        c_velmor_music_run_method("GET", token.c_str(), nullptr, &received, record, "m", nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    // The default allocator has to be back before the second request, which needs the same
    // allocation to succeed.
    c_velmor_set_allocator(nullptr, nullptr, nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.error, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    // rfind limited to position 0 tests for a prefix: stderr has to begin with this word, whatever
    // reason follows.
    EXPECT_EQ(printed.rfind("malloc: ", 0), 0u) << printed;
    EXPECT_EQ(server->requestCount(), 0u);

    // The same token goes out whole once the allocation succeeds.
    Received again;
    EXPECT_EQ(
        c_velmor_music_run_method("GET", token.c_str(), nullptr, &again, record, "m", nullptr), 0);
    ASSERT_EQ(server->requestCount(), 1u);
    EXPECT_EQ(server->requests()[0].header("Authorization"), "OAuth " + token);
}

// Regression: a parser that threw (only an allocation can make it) left the reply buffer behind.
TEST_F(Runner, AParserThatThrowsLeavesNothingBehind) {
    server->route("/m", jsonReply(R"({"result":{"tracks":[1,2,3]}})"));
    cvm_set_session_reuse(false); // a session cache would rightly keep its blocks
    Received warmUp;
    c_velmor_music_run_method("GET", "t", nullptr, &warmUp, record, "m",
                              nullptr); // curl's one-time set-up
    CountingAllocator counting;
    auto throwing = [](void *, const cJSON *, const char *) { throw std::bad_alloc(); };
    EXPECT_EQ(cvm_run_method_json("GET", "t", nullptr, nullptr, throwing, "m", {}), -1);
    auto throwingText = [](void *, const char *, const char *) { throw std::bad_alloc(); };
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, nullptr, throwingText, "m", nullptr),
              -1);
    counting.stop();
    cvm_set_session_reuse(true);
    EXPECT_EQ(counting.liveBlocks(), 0);
    EXPECT_EQ(server->requestCount(), 3u);
}

TEST_F(Runner, AReplyOfSeveralMegabytesArrivesWhole) {
    std::string big = "{\"result\":[";
    for (int i = 0; i < 200000; ++i)
        big += (i ? ",\"" : "\"") + std::to_string(i) + "-padding-padding\"";
    big += "]}";
    // Each element has 19 fixed bytes and one to six digits, about 4.9 million bytes in all. The
    // assert guards the size should the text above be changed.
    ASSERT_GT(big.size(), 4u * 1024 * 1024);
    server->route("/big", jsonReply(big));
    size_t count = 0;
    auto callback = [](void *context, const cJSON *result, const char *) {
        *static_cast<size_t *>(context) =
            result ? static_cast<size_t>(cJSON_GetArraySize(result)) : 0;
    };
    // The count goes through the context, and the callback sets it to 0 when there is no result,
    // so a failed run cannot look like a full one.
    EXPECT_EQ(cvm_run_method_json("GET", "t", nullptr, &count, callback, "big", {}), 0);
    EXPECT_EQ(count, 200000u);
}

TEST_F(Runner, AReplyOverTheLimitIsATransferFailure) {
    server->route("/big", jsonReply("{\"result\":\"" + std::string(300000, 'a') + "\"}"));
    // The third number caps the size of a reply in bytes. The body here has 300013, three times as
    // much.
    c_velmor_set_limits(0, 0, 100000);
    Received received;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &received, record, "big", nullptr),
              -1);
    // The fixture announces the length of this reply, which lets curl give up with this code
    // before reading the body.
    EXPECT_EQ(received.error, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));

    // Without an announced length the limit holds all the same.
    server->route("/big", [](const RecordedRequest &) {
        CannedReply reply = jsonReply("{\"result\":\"" + std::string(300000, 'a') + "\"}");
        reply.omitLength = true;
        return reply;
    });
    Received again;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &again, record, "big", nullptr), -1);
    // Just the presence of an error is checked: without a length the excess shows only while the
    // body comes in, and the text may differ from the one above.
    EXPECT_TRUE(again.error.has_value());
}

TEST_F(Runner, TransferFailures) {
    // The port must be read before the server is gone. Connecting to it afterwards is refused,
    // which is the failure wanted here.
    const int port = server->port();
    server.reset(); // nothing listens there now
    c_velmor_set_setting(C_VELMOR_API_BASE, ("https://127.0.0.1:" + std::to_string(port)).c_str());
    Received received;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &received, record, "m", nullptr), -1);
    EXPECT_EQ(received.error, curl_easy_strerror(CURLE_COULDNT_CONNECT));
    // With no reply parser only the result tells.
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, nullptr, nullptr, "m", nullptr), -1);
}

TEST_F(Runner, AnUntrustedCertificateFails) {
    FixtureServer stranger(FixtureServer::Trust::Untrusted);
    stranger.route("/m", jsonReply(R"({"result":1})"));
    c_velmor_set_setting(C_VELMOR_API_BASE, stranger.baseUrl().c_str());
    Received received;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &received, record, "m", nullptr), -1);
    EXPECT_EQ(received.error, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    // The handshake fails before the request is written, so the token never reaches the stranger.
    EXPECT_EQ(stranger.requestCount(), 0u);
}

TEST_F(Runner, ASilentServerFailsAfterTheStallTimeout) {
    // The second number is the stall limit, kept low so that the two silent replies end soon.
    c_velmor_set_limits(0, 1, 0);
    CannedReply silent;
    silent.stallBeforeHeaders = true;
    server->route("/m", silent);
    Received received;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &received, record, "m", nullptr), -1);
    EXPECT_EQ(received.error, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));

    // Headers alone do not save a reply: silence after them ends in the same timeout as silence
    // from the start.
    CannedReply stalled = jsonReply(R"({"result":1})");
    stalled.stallAfterHeaders = true;
    server->route("/m", stalled);
    Received again;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &again, record, "m", nullptr), -1);
    EXPECT_EQ(again.error, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

TEST_F(Runner, ATruncatedReplyIsATransferFailure) {
    CannedReply cut = jsonReply(R"({"result":{"long":"aaaaaaaaaaaaaaaaaaaa"}})");
    // The connection ends after 10 bytes of a longer announced body. The parser gets curl's text
    // for a partial transfer, not a complaint about broken JSON.
    cut.truncateAt = 10;
    server->route("/m", cut);
    Received received;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &received, record, "m", nullptr), -1);
    EXPECT_EQ(received.error, curl_easy_strerror(CURLE_PARTIAL_FILE));
}

TEST_F(Runner, RedirectsAreFollowedOnlyToHttps) {
    CannedReply toHttps;
    toHttps.status = 302;
    toHttps.headers = {{"Location", server->baseUrl() + "/target"}};
    server->route("/moved", toHttps);
    server->route("/target", jsonReply(R"({"result":"here"})"));
    Received received;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &received, record, "moved", nullptr),
              0);
    // The result comes from the target of the redirect; the 302 itself is not passed to the
    // parser.
    EXPECT_EQ(received.result, "\"here\"");

    CannedReply toHttp;
    toHttp.status = 302;
    // Host, port and path are those of the redirect that worked, so the refusal can come from the
    // scheme alone.
    toHttp.headers = {
        {"Location", "http://127.0.0.1:" + std::to_string(server->port()) + "/target"}};
    server->route("/moved", toHttp);
    Received refused;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &refused, record, "moved", nullptr),
              -1);
    EXPECT_EQ(refused.error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));

    CannedReply loop;
    loop.status = 302;
    // The address points at itself, so the run ends only when the limit on redirects is reached.
    loop.headers = {{"Location", server->baseUrl() + "/loop"}};
    server->route("/loop", loop);
    Received looping;
    EXPECT_EQ(c_velmor_music_run_method("GET", "t", nullptr, &looping, record, "loop", nullptr),
              -1);
    EXPECT_EQ(looping.error, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
}

TEST_F(Runner, ANonHttpsBaseAddressIsRefused) {
    EXPECT_EQ(c_velmor_set_setting(C_VELMOR_API_BASE, "http://127.0.0.1:1"), -1);
    // A refused value leaves the former setting in place.
    EXPECT_EQ(std::string(c_velmor_get_setting(C_VELMOR_API_BASE)), server->baseUrl());
    // The two ids have the same 32 characters apart from the case of the first six; capitals are
    // refused.
    EXPECT_EQ(c_velmor_set_setting(C_VELMOR_CLIENT_ID, "ABCDEF0123456789abcdef0123456789"), -1);
    EXPECT_EQ(c_velmor_set_setting(C_VELMOR_CLIENT_ID, "abcdef0123456789abcdef0123456789"), 0);
}

TEST_F(Runner, ManyThreadsMayMakeTheFirstRequestsAtOnce) {
    server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":true})"); });
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    // All threads are started before the first join, so their first requests can overlap. Each has
    // a Received of its own, and the shared counter is atomic.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            Received received;
            if (c_velmor_music_run_method("GET", "t", nullptr, &received, record, "m", nullptr) ==
                    0 &&
                received.result == "true")
                ++successes;
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(successes, 16);
}

// Regression: one TLS session cache shared by all threads let two handshakes use one session
// object at once (ThreadSanitizer in CI sees it). Sessions are now resumed within a thread only.
TEST_F(Runner, ManyThreadsResumingSessionsAtOnceStayApart) {
    server->fallback([](const RecordedRequest &) { return jsonReply(R"({"result":true})"); });
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // From its second request on, a thread has an earlier session of its own to resume,
            // while the other threads do the same beside it.
            for (int i = 0; i < 12; ++i) {
                Received received;
                if (c_velmor_music_run_method("GET", "t", nullptr, &received, record, "m",
                                              nullptr) == 0)
                    ++successes;
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(successes, 8 * 12);
}

TEST(ReplyBuffer, GrowsAndStaysTerminated) {
    reply_str_t reply;
    init_str(&reply);
    // An empty reply is already a valid text, so it can be read without a single write.
    ASSERT_NE(reply.ptr, nullptr);
    EXPECT_EQ(reply.len, 0u);
    EXPECT_STREQ(reply.ptr, "");
    // The sizes multiply: 2 * 2 = 4 bytes. The return value has to be the number of bytes taken,
    // because curl treats any other number as a failed write.
    EXPECT_EQ(writefunc(const_cast<char *>("abcd"), 2, 2, &reply), 4u);
    EXPECT_EQ(writefunc(const_cast<char *>("ef"), 1, 2, &reply), 2u);
    // The length leaves out the closing zero, which the comparison with a C string relies on.
    EXPECT_EQ(reply.len, 6u);
    EXPECT_STREQ(reply.ptr, "abcdef");
    free(reply.ptr);
}

TEST(ReplyBuffer, AnEmptyBufferThatCannotBeMadeIsMadeAtTheFirstWrite) {
    // Only the allocation is made to fail; null for the other two keeps their defaults.
    c_velmor_set_allocator([](size_t) -> void * { return nullptr; }, nullptr, nullptr);
    testing::internal::CaptureStderr();
    reply_str_t reply;
    init_str(&reply);
    std::string printed = testing::internal::GetCapturedStderr();
    c_velmor_set_allocator(nullptr, nullptr, nullptr);
    EXPECT_EQ(printed.rfind("malloc: ", 0), 0u) << printed;
    EXPECT_EQ(reply.ptr, nullptr);
    EXPECT_EQ(reply.len, 0u);
    // A null pointer with length 0 is a state that writefunc accepts: the failed start is made
    // good as soon as data arrives.
    EXPECT_EQ(writefunc(const_cast<char *>("ok"), 1, 2, &reply), 2u);
    EXPECT_STREQ(reply.ptr, "ok");
    free(reply.ptr);
}

TEST(ReplyBuffer, AFailedGrowthAbortsTheWrite) {
    reply_str_t reply;
    init_str(&reply);
    // Replaced after init_str, so the empty buffer exists and only its growth fails.
    c_velmor_set_allocator(
        nullptr, [](void *, size_t) -> void * { return nullptr; }, nullptr);
    testing::internal::CaptureStderr();
    // Returning 0 for 4 bytes offered is what makes curl stop the transfer.
    EXPECT_EQ(writefunc(const_cast<char *>("abcd"), 1, 4, &reply), 0u);
    std::string printed = testing::internal::GetCapturedStderr();
    c_velmor_set_allocator(nullptr, nullptr, nullptr);
    EXPECT_EQ(printed.rfind("realloc: ", 0), 0u) << printed;
    // The length stays as it was and the old block still belongs to the reply, so it has to be
    // freed here.
    EXPECT_EQ(reply.len, 0u);
    free(reply.ptr);
}

} // namespace
