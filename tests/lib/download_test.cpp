// Download addresses: the download information request, the second request per encoding for
// its XML document, the composed address, and how each failing encoding is reported while the
// walk goes on.
#include "LibraryTest.h"
#include "parsing.h"

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace velmor::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// An address is made of host, ts and path, in that order, plus the codec and the sign taken from
// the information URL. The region and s elements are there to show that they are ignored: s must
// not be mistaken for the sign.
const char *kInfoXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<download-info><host>s1.storage.host</host><path>/rmusic/U2/a.mp3</path>"
                       "<ts>0005f1</ts><region>-1</region><s>unused</s></download-info>";

CannedReply xmlReply(const std::string &xml) {
    CannedReply reply;
    reply.body = xml;
    reply.headers = {{"Content-Type", "text/xml"}};
    return reply;
}

// Collects what the callback hears, addresses and errors in one list, so that tests can check
// their relative order as well as their text.
struct Addresses {
    std::vector<std::string> lines; // the address, or "error <text>"
    // What the callback returns. With 0 the walk goes on to the next encoding; the tests use 1 to
    // stop it.
    int answer = 0;
};

// A null address marks an error call. A null error text is written as (null), because building a
// std::string from a null pointer is undefined.
int onAddress(void *data, const char *address, const char *error) {
    auto *a = static_cast<Addresses *>(data);
    a->lines.push_back(address ? std::string(address)
                               : "error " + std::string(error ? error : "(null)"));
    return a->answer;
}

class Download : public LibraryTest {
  protected:
    // Information documents are served from the same base as the API, so these requests count as
    // going to the API host and carry the token.
    std::string info(const std::string &pathAndQuery) const {
        return server->baseUrl() + pathAndQuery;
    }
    // The strings are pasted into the JSON unescaped, so codec and address must not contain quotes
    // or backslashes.
    std::string entry(const std::string &codec, const std::string &address) const {
        return R"({"codec":")" + codec + R"(","gain":false,"preview":false,"downloadInfoUrl":")" +
               address + R"(","direct":false,"bitrateInKbps":192})";
    }
    // Replaces the list of encodings for track 1234:5678, the id most tests here ask for. The
    // entries keep their order, which is the order in which they are resolved.
    void downloadInfo(const std::vector<std::string> &entries) {
        std::string list;
        for (const auto &e : entries)
            list += (list.empty() ? "" : ",") + e;
        server->route("/tracks/1234:5678/download-info", jsonReply(R"({"result":[)" + list + "]}"));
    }
};

// The sign 9c1f0e comes from the information URL's query, while host, ts and path come from the
// document, giving host/get-mp3/9c1f0e/0005f1 followed by the path. The path brings its own
// leading slash.
TEST_F(Download, ResolvesAnEntryThroughItsInformationDocument) {
    downloadInfo({entry("mp3", info("/get-info/1?track-id=5&sign=9c1f0e&ts=1"))});
    server->route("/get-info/1", xmlReply(kInfoXml));
    Addresses a;
    EXPECT_EQ(c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress), 0);
    EXPECT_THAT(a.lines,
                ElementsAre("https://s1.storage.host/get-mp3/9c1f0e/0005f1/rmusic/U2/a.mp3"));

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/tracks/1234:5678/download-info");
    EXPECT_EQ(requests[0].header("Authorization"), "OAuth tok");
    EXPECT_EQ(requests[1].method, "GET");
    // The query must go out exactly as the API gave it, since it carries the sign.
    EXPECT_EQ(requests[1].target, "/get-info/1?track-id=5&sign=9c1f0e&ts=1");
    EXPECT_EQ(requests[1].header("Authorization"), "OAuth tok");
    // The second request carries the token alone, none of the API's own headers.
    EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[1].header("Connection"), std::nullopt);
}

// Two entries cost three requests: the list and one document each. When the callback answers 1
// after the first address, the walk ends and only two requests are made.
TEST_F(Download, EveryEntryIsResolvedUntilTheCallbackHasOne) {
    downloadInfo({entry("mp3", info("/i/1?sign=one")), entry("aac", info("/i/2?sign=two"))});
    server->route("/i/1", xmlReply(kInfoXml));
    server->route("/i/2", xmlReply(kInfoXml));
    Addresses both;
    c_velmor_music_get_download_url("tok", "1234:5678", &both, onAddress);
    EXPECT_THAT(both.lines,
                ElementsAre("https://s1.storage.host/get-mp3/one/0005f1/rmusic/U2/a.mp3",
                            "https://s1.storage.host/get-aac/two/0005f1/rmusic/U2/a.mp3"));
    EXPECT_EQ(server->requestCount(), 3u);

    server->clearRequests();
    Addresses first;
    first.answer = 1;
    c_velmor_music_get_download_url("tok", "1234:5678", &first, onAddress);
    EXPECT_EQ(first.lines.size(), 1u);
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path(), "/i/1"); // the second document is never asked for
}

// Seven entries give six lines, because the one whose query has no sign= is dropped silently;
// nosignature=e does not match. Failures keep their place in the order, so a caller can still use
// a later encoding.
TEST_F(Download, AFailingEncodingIsReportedAndTheNextOneResolved) {
    CannedReply cut = xmlReply(kInfoXml);
    // The body stops after 20 bytes while the full length is announced, which curl reports as a
    // partial file.
    cut.truncateAt = 20;
    server->route("/cut", cut);
    server->route("/good", xmlReply(kInfoXml));
    server->route("/html", xmlReply("<html><body>Service Unavailable"));
    server->route("/bare", xmlReply("<r><host>h</host><ts>t</ts></r>"));
    downloadInfo({
        entry("mp3", info("/cut?sign=a")),
        R"({"codec":"mp3"})",                                       // no information address
        R"({"downloadInfoUrl":")" + info("/good?sign=b") + R"("})", // no codec: not even fetched
        entry("mp3", info("/html?sign=c")),
        entry("mp3", info("/bare?sign=d")),
        entry("mp3", info("/good?nosignature=e")), // skipped without a word
        entry("flac", info("/good?sign=f")),
    });
    Addresses a;
    // The return value is still 0 although five entries were reported as errors. It speaks for the
    // request of the list, not for the single encodings.
    EXPECT_EQ(c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress), 0);
    ASSERT_EQ(a.lines.size(), 6u);
    EXPECT_EQ(a.lines[0], "error " + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)));
    EXPECT_EQ(a.lines[1], "error " + std::string(curl_easy_strerror(CURLE_URL_MALFORMAT)));
    EXPECT_EQ(a.lines[2], "error download information entry without codec");
    EXPECT_THAT(a.lines[3], StartsWith("error download information is not well-formed XML"));
    EXPECT_EQ(a.lines[4], "error download information lacks host, path or ts");
    EXPECT_EQ(a.lines[5], "https://s1.storage.host/get-flac/f/0005f1/rmusic/U2/a.mp3");
    // The entry without a codec has a working address, so only the server's record can show that
    // it was refused before being fetched.
    for (const auto &request : server->requests())
        EXPECT_NE(request.target, "/good?sign=b");
}

// The plain http entry must fail inside curl as an unsupported protocol, before a token could
// travel unencrypted. The https entry after it is still resolved.
TEST_F(Download, AnInformationAddressThatIsNotHttpsIsRefused) {
    server->route("/good", xmlReply(kInfoXml));
    const std::string plain = "http://127.0.0.1:" + std::to_string(server->port()) + "/good?sign=p";
    downloadInfo({entry("mp3", plain), entry("mp3", info("/good?sign=b"))});
    Addresses a;
    c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress);
    ASSERT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(a.lines[0], "error " + std::string(curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)));
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(a.lines[1].rfind("https://", 0), 0u);
    for (const auto &request : server->requests())
        EXPECT_NE(request.target, "/good?sign=p");
}

// The third limit is the reply size in bytes. The document is 300007 bytes long against a limit of
// 100000, so the transfer is broken off as too large, and the next entry must still resolve.
TEST_F(Download, ADocumentWithoutEndIsCutAtTheReplyLimit) {
    c_velmor_set_limits(0, 0, 100000);
    CannedReply endless = xmlReply("<d>" + std::string(300000, 'x') + "</d>");
    endless.omitLength = true; // nothing announced, so only the running count can stop it
    server->route("/endless", endless);
    server->route("/good", xmlReply(kInfoXml));
    downloadInfo({entry("mp3", info("/endless?sign=e")), entry("mp3", info("/good?sign=b"))});
    Addresses a;
    c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress);
    // The limits are not tied to one call, so they are put back to 64 MiB here, ahead of the
    // assertions; a failing ASSERT would leave the test early and keep the small limit for later
    // ones.
    c_velmor_set_limits(0, 0, 64LL * 1024 * 1024);
    ASSERT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(a.lines[0], "error " + std::string(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)));
    EXPECT_EQ(a.lines[1].rfind("https://", 0), 0u);
}

// An object in place of the list counts as empty, even when its fields look like those of an
// entry. No callback is made, no second request is sent and the status is 0.
TEST_F(Download, InformationThatIsNoListHoldsNoEntries) {
    server->route(
        "/tracks/1234:5678/download-info",
        jsonReply(R"({"result":{"codec":"mp3","downloadInfoUrl":"x","bitrateInKbps":192}})"));
    Addresses a;
    EXPECT_EQ(c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress), 0);
    EXPECT_TRUE(a.lines.empty());
    EXPECT_EQ(server->requestCount(), 1u);
}

// Each failure gives exactly one error line, but the statuses differ: a server error and
// unparsable text return -1, while JSON without a result is reported and still returns 0. Callers
// that look only at the status miss that last case.
TEST_F(Download, ErrorsOfTheFirstRequestEndEverything) {
    struct Case {
        CannedReply reply;
        std::string line;
        int status;
    };
    const std::vector<Case> cases = {
        {jsonReply(R"({"error":{"message":"no rights"}})", 403), "error no rights", -1},
        {jsonReply("gateway"), "error can't parse json from string: gateway", -1},
        {jsonReply(R"({"nothing":0})"), "error json with no result: {\n\t\"nothing\":\t0\n}", 0},
    };
    for (const auto &c : cases) {
        server->route("/tracks/1234:5678/download-info", c.reply);
        Addresses a;
        EXPECT_EQ(c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress), c.status);
        EXPECT_THAT(a.lines, ElementsAre(c.line));
    }
}

TEST_F(Download, ThePublicParserReportsAnUnparsableResultAndResolvesAGoodOne) {
    Addresses a;
    method_ctx_t ctx{&a, reinterpret_cast<void *>(onAddress), nullptr, "tok", nullptr};
    // Called directly with a broken result, the parser reports it itself and asks the server for
    // nothing.
    c_velmor_music_get_download_url_cb(&ctx, "[{", nullptr);
    EXPECT_THAT(a.lines, ElementsAre("error can't parse json from string: [{"));
    EXPECT_EQ(server->requestCount(), 0u);

    server->route("/i", xmlReply(kInfoXml));
    server->route("/m", jsonReply(R"({"result":[)" + entry("mp3", info("/i?sign=z")) + "]}"));
    Addresses b;
    method_ctx_t runnerCtx{&b, reinterpret_cast<void *>(onAddress), nullptr, "tok", nullptr};
    // Run as the callback of a method call, the same parser gets the result list and makes the
    // second request from inside it, using the token in its context.
    c_velmor_music_run_method("GET", "tok", nullptr, &runnerCtx, c_velmor_music_get_download_url_cb,
                              "m", nullptr);
    EXPECT_THAT(b.lines, ElementsAre("https://s1.storage.host/get-mp3/z/0005f1/rmusic/U2/a.mp3"));
}

// The id becomes part of the request path, so one that climbs directories, starts a query or holds
// a space is refused with a message before any request goes out.
TEST_F(Download, AnUnsafeTrackIdIsRefused) {
    for (const char *id : {"../../x", "1 2", "1?sign=x", ".."}) {
        Addresses a;
        EXPECT_EQ(c_velmor_music_get_download_url("tok", id, &a, onAddress), -1);
        ASSERT_EQ(a.lines.size(), 1u) << id;
        EXPECT_THAT(a.lines[0], HasSubstr("refusing to send track id")) << id;
    }
    EXPECT_EQ(server->requestCount(), 0u);
}

// Where the token goes: the API host and the hosts of its domain get it, any other host the API
// names is asked without it, and the settings can add hosts.
TEST_F(Download, TheTokenGoesOnlyToTheServiceAndTheHostsTheSettingsName) {
    struct Case {
        std::string apiHost;
        std::string tokenHosts;
        std::string infoHost;
        bool sendsToken;
    };
    // The domain is the API host without its first label: api.velmor.localhost gives
    // velmor.localhost, which matches itself and names ending in .velmor.localhost, whatever the
    // case. In the setting, a plain name matches only itself, a leading dot matches the hosts
    // below it, and spaces around commas are ignored. A numeric address matches only itself.
    const std::vector<Case> cases = {
        {"api.velmor.localhost", "", "api.velmor.localhost", true},
        {"api.velmor.localhost", "", "API.Velmor.LOCALHOST", true},
        {"api.velmor.localhost", "", "storage.velmor.localhost", true},
        {"api.velmor.localhost", "", "s1.cdn.velmor.localhost", true},
        {"api.velmor.localhost", "", "velmor.localhost", true},
        {"api.velmor.localhost", "", "xvelmor.localhost", false}, // ends alike, another domain
        {"api.velmor.localhost", "", "cdn.elsewhere.localhost", false},
        {"api.velmor.localhost", "", "localhost", false},
        {"api.velmor.localhost", "", "127.0.0.1", false},
        {"api.velmor.localhost", "cdn.elsewhere.localhost", "cdn.elsewhere.localhost", true},
        {"api.velmor.localhost", "cdn.elsewhere.localhost", "media.elsewhere.localhost", false},
        {"api.velmor.localhost", " x.example , CDN.elsewhere.localhost ", "cdn.elsewhere.localhost",
         true},
        {"api.velmor.localhost", ".elsewhere.localhost", "media.elsewhere.localhost", true},
        {"api.velmor.localhost", "127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "", "127.0.0.1", true},
        {"127.0.0.1", "", "localhost", false}, // an address shares no domain
        {"127.0.0.1", "", "velmor.localhost", false},
        {"localhost", "", "api.velmor.localhost", true}, // a one-label name is its own domain
    };
    // All names lead to the one test server, so the port stays the same and only the host name
    // decides about the token.
    const std::string port = std::to_string(server->port());
    server->route("/i", xmlReply(kInfoXml));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.apiHost + " [" + c.tokenHosts + "] -> " + c.infoHost);
        ASSERT_EQ(
            c_velmor_set_setting(C_VELMOR_API_BASE, ("https://" + c.apiHost + ":" + port).c_str()),
            0);
        ASSERT_EQ(c_velmor_set_setting(C_VELMOR_TOKEN_HOSTS, c.tokenHosts.c_str()), 0);
        downloadInfo({entry("mp3", "https://" + c.infoHost + ":" + port + "/i?sign=s")});
        // Cleared for each case so that request 0 is the list and request 1 the document.
        server->clearRequests();
        Addresses a;
        c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress);
        // The address is resolved in each case, with or without the token. Withholding it must not
        // turn into an error.
        EXPECT_THAT(a.lines,
                    ElementsAre("https://s1.storage.host/get-mp3/s/0005f1/rmusic/U2/a.mp3"));
        auto requests = server->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("Authorization"), "OAuth tok"); // the API itself
        EXPECT_EQ(requests[1].header("Authorization"),
                  c.sendsToken ? std::optional<std::string>("OAuth tok") : std::nullopt);
    }
    // The setting is shared by the whole process, so it is emptied again for the tests that
    // follow.
    c_velmor_set_setting(C_VELMOR_TOKEN_HOSTS, "");
}

// curl keeps an Authorization header to the host it was set for; a trusted host that redirects
// elsewhere does not pass the token on.
TEST_F(Download, ARedirectFromATrustedHostCarriesNoTokenToAnother) {
    // The first information host lies in the API's domain and gets the token. It then redirects to
    // a host outside it, on the same port, so only the name differs.
    const std::string port = std::to_string(server->port());
    c_velmor_set_setting(C_VELMOR_API_BASE, ("https://api.velmor.localhost:" + port).c_str());
    CannedReply moved;
    moved.status = 302;
    moved.headers = {
        {"Location", "https://cdn.elsewhere.localhost:" + port + "/moved-here?sign=s"}};
    server->route("/i", moved);
    server->route("/moved-here", xmlReply(kInfoXml));
    downloadInfo({entry("mp3", "https://storage.velmor.localhost:" + port + "/i?sign=s")});
    Addresses a;
    c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress);
    auto requests = server->requests();
    // Three requests prove that the redirect was followed: the list, /i and /moved-here. Without
    // this count the missing header on the last one would prove little.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].header("Authorization"), "OAuth tok");
    EXPECT_EQ(requests[2].path(), "/moved-here");
    EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);
}

// Entries may be names, names with a leading dot, or addresses, including a bracketed IPv6 one;
// empty items between commas are tolerated. Schemes, ports, paths, user names, inner spaces,
// wildcards and a lone dot make the whole value fail.
TEST(TokenHostsSetting, TakesAListOfHostNamesOnly) {
    struct Case {
        const char *value;
        int result;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"cdn.example.net", 0},
        {"cdn.example.net, .example.org ,[::1],10.0.0.1", 0},
        {"a,,b", 0},
        {"https://cdn.example.net", -1},
        {"cdn.example.net:443", -1},
        {"cdn.example.net/path", -1},
        {"user@cdn.example.net", -1},
        {"cdn example.net", -1},
        {".", -1},
        {"*.example.net", -1},
    };
    for (const auto &c : cases) {
        // A known valid value is set first, so that a refused one can be seen to leave the old
        // setting in place.
        c_velmor_set_setting(C_VELMOR_TOKEN_HOSTS, "before");
        testing::internal::CaptureStderr();
        EXPECT_EQ(c_velmor_set_setting(C_VELMOR_TOKEN_HOSTS, c.value), c.result) << c.value;
        const std::string printed = testing::internal::GetCapturedStderr();
        // An accepted value is given back exactly as written, spaces included.
        EXPECT_STREQ(c_velmor_get_setting(C_VELMOR_TOKEN_HOSTS),
                     c.result == 0 ? c.value : "before");
        // Something is printed to stderr exactly when the value is refused.
        EXPECT_EQ(printed.empty(), c.result == 0) << printed;
    }
    c_velmor_set_setting(C_VELMOR_TOKEN_HOSTS, "");
}

TEST(TokenHostsSetting, TheEnvironmentSetsItAtFirstUse) {
    // A child process of its own: the environment is read once, at the library's first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test program anew for the child, so the variable is set before
    // the library is first used there. A plain fork would inherit settings that earlier tests had
    // already loaded. The child reports the comparison through its exit code.
    EXPECT_EXIT(
        {
            setenv("VELMOR_TOKEN_HOSTS", "cdn.example.net, .example.org", 1);
            std::exit(std::string(c_velmor_get_setting(C_VELMOR_TOKEN_HOSTS)) ==
                              "cdn.example.net, .example.org"
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Regression: a document holding an entity pugixml does not know kept "&lol9;" as text, and the
// address carried it.
TEST_F(Download, AnUndefinedEntityFailsItsEntryAndTheNextOneIsResolved) {
    // The unknown entity sits in the host, so without the check the text &lol9; would end up in
    // the address.
    server->route("/lol", xmlReply("<r><host>&lol9;</host><path>/a.mp3</path><ts>1</ts></r>"));
    server->route("/good", xmlReply(kInfoXml));
    downloadInfo({entry("mp3", info("/lol?sign=a")), entry("mp3", info("/good?sign=b"))});
    Addresses a;
    c_velmor_music_get_download_url("tok", "1234:5678", &a, onAddress);
    EXPECT_THAT(a.lines,
                ElementsAre("error download information is not well-formed XML: a reference to an "
                            "undefined entity",
                            "https://s1.storage.host/get-mp3/b/0005f1/rmusic/U2/a.mp3"));
}

struct Composed {
    std::string info;
    std::string xml;
    bool ok;
    std::string addressOrProblem; // the problem's beginning when not ok
};

// Calls the composer directly, without server or network. A successful address must match exactly,
// while a problem needs only the right beginning, because the parser's own details may follow. An
// empty expectation therefore accepts any problem text.
void expectComposed(const std::vector<Composed> &cases) {
    for (const auto &c : cases) {
        std::string address, problem;
        // The document goes in as pointer and length, the way a received body does.
        bool ok = cvm_compose_download_address(c.info.c_str(), "mp3", c.xml.data(), c.xml.size(),
                                               address, problem);
        EXPECT_EQ(ok, c.ok) << c.info << " " << c.xml;
        if (c.ok)
            EXPECT_EQ(address, c.addressOrProblem) << c.xml;
        else
            EXPECT_THAT(problem, StartsWith(c.addressOrProblem)) << c.info << " " << c.xml;
    }
}

const std::string kDoc = "<r><host>h</host><path>/p.mp3</path><ts>77</ts></r>";

// The sign is taken verbatim. An empty one is accepted and leaves two slashes in a row, and one of
// 3000 characters comes through uncut. A missing one is a failure whose text is left open here.
TEST(DownloadAddress, TheSignRunsToTheNextAmpersandOrTheEnd) {
    expectComposed({
        {"https://i/x?a=1&sign=abc&ts=2", kDoc, true, "https://h/get-mp3/abc/77/p.mp3"},
        {"https://i/x?sign=abc", kDoc, true, "https://h/get-mp3/abc/77/p.mp3"},
        {"https://i/x?sign=&ts=1", kDoc, true, "https://h/get-mp3//77/p.mp3"},
        {"https://i/x?sign=" + std::string(3000, 's'), kDoc, true,
         "https://h/get-mp3/" + std::string(3000, 's') + "/77/p.mp3"},
        {"https://i/x?ts=1", kDoc, false, ""},
    });
}

TEST(DownloadAddress, TheDocumentNeedsHostPathAndTsUnderItsRoot) {
    expectComposed({
        {"?sign=s", "<any><ts>1</ts><path>/a</path><host>h</host></any>", true,
         "https://h/get-mp3/s/1/a"},
        {"?sign=s", "<r><host>h</host><host>other</host><path>/a</path><ts>1</ts><s>x</s></r>",
         true, "https://h/get-mp3/s/1/a"},
        {"?sign=s", "<r><host>h&amp;k</host><path><![CDATA[/a]]></path><ts>1</ts></r>", true,
         "https://h&k/get-mp3/s/1/a"},
        {"?sign=s", "<r><host/><path>/a</path><ts>1</ts></r>", true, "https:///get-mp3/s/1/a"},
        {"?sign=s", "<r><host>h<!-- split -->t</host><path>/a</path><ts>1</ts></r>", true,
         "https://ht/get-mp3/s/1/a"},
        {"?sign=s", "<r><path>/a</path><ts>1</ts></r>", false,
         "download information lacks host, path or ts"},
        {"?sign=s", "<r><host>h</host><ts>1</ts></r>", false,
         "download information lacks host, path or ts"},
        {"?sign=s", "<r><x><host>h</host><path>/a</path><ts>1</ts></x></r>", false,
         "download information lacks host, path or ts"},
    });
}

// Covers an empty body, JSON in place of XML, a root that is never closed and a mismatched closing
// tag. Each must fail as badly formed, not as a document lacking fields.
TEST(DownloadAddress, ADocumentThatIsNotWellFormedGivesNoAddress) {
    expectComposed({
        {"?sign=s", "", false, "download information is not well-formed XML"},
        {"?sign=s", "{\"host\":\"h\"}", false, "download information is not well-formed XML"},
        {"?sign=s", "<r><host>h</host><path>/a</path><ts>1</ts>", false,
         "download information is not well-formed"},
        {"?sign=s", "<r><host>h<path>/a</path><ts>1</ts></r>", false,
         "download information is not well-formed XML"},
    });
}

// The five predefined names and numeric references pass: /&#65;&#x42; becomes /AB. Others fail
// wherever they stand, even in an attribute, in an unused element or when a DOCTYPE declares them.
// CDATA and comments are exempt. The check has to look at the raw text, since h&amp;lol9; rightly
// expands to h&lol9; and would look like a bad reference afterwards.
TEST(DownloadAddress, OnlyReferencesTheParserExpandsMayAppearInTheTexts) {
    const std::string undefined =
        "download information is not well-formed XML: a reference to an undefined entity";
    expectComposed({
        {"?sign=s", "<r><host>&lol9;</host><path>/a</path><ts>1</ts></r>", false, undefined},
        {"?sign=s",
         "<!DOCTYPE r [<!ENTITY lol9 \"x\">]><r><host>&lol9;</host><path>/a</path><ts>1</ts></r>",
         false, undefined},
        {"?sign=s", "<r><host>h</host><path>/a&nbsp;</path><ts>1</ts></r>", false, undefined},
        {"?sign=s", "<r><host>h</host><path>/a</path><ts>1</ts><s>&x;</s></r>", false, undefined},
        {"?sign=s", "<r a=\"&x;\"><host>h</host><path>/a</path><ts>1</ts></r>", false, undefined},
        {"?sign=s", "<r><host>a & b</host><path>/a</path><ts>1</ts></r>", false, undefined},
        {"?sign=s", "<r><host>h</host><path>/a</path><ts>&#;</ts></r>", false, undefined},
        {"?sign=s", "<r><host>h</host><path>/a</path><ts>&#X41;</ts></r>", false, undefined},
        {"?sign=s",
         "<r><host>h&lt;&gt;&amp;&apos;&quot;</host><path>/&#65;&#x42;</path><ts>1</ts></r>", true,
         "https://h<>&'\"/get-mp3/s/1/AB"},
        {"?sign=s", "<r><host>h</host><path><![CDATA[/&lol9;]]></path><ts>1</ts></r>", true,
         "https://h/get-mp3/s/1/&lol9;"},
        {"?sign=s", "<r><!-- &lol9; --><host>h</host><path>/a</path><ts>1</ts></r>", true,
         "https://h/get-mp3/s/1/a"},
        {"?sign=s", "<r><host>h&amp;lol9;</host><path>/a</path><ts>1</ts></r>", true,
         "https://h&lol9;/get-mp3/s/1/a"},
    });
}

// pugixml accepts text around the root and several roots; neither is a document, and a reply
// glued to another or an error page that ends in a document must not yield an address.
TEST(DownloadAddress, TextOrASecondElementOutsideTheRootIsNotWellFormed) {
    expectComposed({
        {"?sign=s", kDoc + "<r2/>", false, "download information is not well-formed XML"},
        {"?sign=s", kDoc + "trailing", false, "download information is not well-formed XML"},
        {"?sign=s", "Error 502" + kDoc, false, "download information is not well-formed XML"},
        {"?sign=s", "<![CDATA[x]]>" + kDoc, false, "download information is not well-formed XML"},
        {"?sign=s", "<?xml version=\"1.0\"?>\n<!-- c -->\n" + kDoc + "\n<!-- after -->\n", true,
         "https://h/get-mp3/s/77/p.mp3"},
    });
}

} // namespace
