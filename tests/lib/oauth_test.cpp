// Sign-in helpers: the text scanners, the sign-in addresses and the device-code flow against the
// fixture's OAuth endpoints.
#include "LibraryTest.h"
#include "cVelmorOAuth.h"
#include "oauth.h"

#include <curl/curl.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace velmor::test;

namespace {

// Takes ownership of a C string from the library, copies it and releases it with free. Null
// becomes nullopt, which keeps "nothing found" apart from an empty text.
std::optional<std::string> taken(char *text) {
    if (!text)
        return std::nullopt;
    std::string copy = text;
    free(text);
    return copy;
}

TEST(WebSignIn, FindsTheTokenInThePageText) {
    struct Case {
        const char *page;
        std::optional<std::string> token;
    };
    // The token is the text between "access_token=" and the next '&'. The first marker wins, an
    // empty token is still a result, and a token with no '&' after it counts as not found.
    const std::vector<Case> cases = {
        {"<p>access_token=abc&token_type=bearer</p>", "abc"},
        {"access_token=&token_type=bearer", ""},
        {"access_token=one&x access_token=two&y", "one"},
        {"access_token=runs-to-the-end", std::nullopt},
        {"no marker & here", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(taken(c_velmor_oauth_token_from_html(c.page)), c.token) << c.page;
    EXPECT_EQ(taken(c_velmor_oauth_token_from_html(nullptr)), std::nullopt);
}

TEST(WebSignIn, FindsTheConfirmationCode) {
    struct Case {
        const char *page;
        std::optional<std::string> code;
    };
    // Two forms are recognised: an escaped address, where the code ends at '&', and a bold
    // element, where it ends at the next tag. The address form wins even when it stands later in
    // the page, so the third case gives 4321 and not 55. Without its terminator, neither form
    // yields a code.
    const std::vector<Case> cases = {
        {"href=\"x?verification_code%3Fcode%3D1234&next\"", "1234"},
        {"<b class=\"verification-code-code\">98765</b>", "98765"},
        {"<b class=\"verification-code-code\">55</b> verification_code%3Fcode%3D4321&", "4321"},
        {"verification_code%3Fcode%3D1234", std::nullopt},
        {"<b class=\"verification-code-code\">77", std::nullopt},
        {"nothing", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(taken(c_velmor_oauth_code_from_html(c.page)), c.code) << c.page;
}

class SignIn : public LibraryTest {};

TEST_F(SignIn, AddressesUseTheOAuthHostAndClientId) {
    // The token address takes its client id from this setting, while the code address below uses
    // the id passed as its argument.
    c_velmor_set_setting(C_VELMOR_CLIENT_ID, "0123456789abcdef0123456789abcdef");
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(taken(c_velmor_oauth_url()),
              "https://" + host +
                  "/authorize?response_type=token&client_id=0123456789abcdef0123456789abcdef");
    EXPECT_EQ(taken(c_velmor_oauth_code_on_page("abc")),
              "https://" + host + "/authorize?response_type=code&client_id=abc");
}

// The starting values show what the callback really passed: an empty optional means a null text,
// and -1 means that no number arrived.
struct DeviceCodeResult {
    int calls = 0;
    std::optional<std::string> deviceCode, userCode, url, error;
    int interval = -1, lifetime = -1;
};

void onDeviceCode(void *data, const char *deviceCode, const char *userCode, const char *url,
                  int interval, int lifetime, const char *error) {
    auto *r = static_cast<DeviceCodeResult *>(data);
    ++r->calls;
    if (deviceCode)
        r->deviceCode = deviceCode;
    if (userCode)
        r->userCode = userCode;
    if (url)
        r->url = url;
    if (error)
        r->error = error;
    // Copied on errors too, which lets a test check that a failed request reports 0 and not
    // leftover numbers.
    r->interval = interval;
    r->lifetime = lifetime;
}

// Keeps the answers of one call, which may be many when polling. tokens, lifetimes and
// refreshTokens grow together, one entry per token; errors grows on its own.
struct TokenResults {
    std::vector<std::string> tokens, errors;
    std::vector<int> lifetimes;
    std::vector<std::string> refreshTokens;
};

// The token and the error are looked at separately, so an answer carrying both would be recorded
// in both lists. A missing refresh token is stored as "(null)" to keep the lists the same length.
void onToken(void *data, const char *token, int lifetime, const char *refresh, const char *error) {
    auto *r = static_cast<TokenResults *>(data);
    if (token) {
        r->tokens.push_back(token);
        r->lifetimes.push_back(lifetime);
        r->refreshTokens.push_back(refresh ? refresh : "(null)");
    }
    if (error)
        r->errors.push_back(error);
}

TEST_F(SignIn, RequestsADeviceCode) {
    server->route("/device/code", jsonReply(R"({"device_code":"dc1","user_code":"UC-1",
        "verification_url":"https://example.invalid/device","interval":5,"expires_in":300})"));
    DeviceCodeResult result;
    c_velmor_oauth_code_from_user("cid", "my laptop", &result, onDeviceCode);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.deviceCode, "dc1");
    EXPECT_EQ(result.userCode, "UC-1");
    EXPECT_EQ(result.interval, 5);
    EXPECT_EQ(result.lifetime, 300);
    EXPECT_EQ(result.error, std::nullopt);

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The device id is matched by its shape, a version 4 UUID: the third group starts with 4 and
    // the fourth with 8, 9, a or b. The space in the device name has to arrive as %20, or the form
    // body would be malformed.
    EXPECT_THAT(requests[0].body,
                ::testing::MatchesRegex("&client_id=cid&device_id=[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]"
                                        "{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"
                                        "&device_name=my%20laptop"));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Signing in happens before there is a token to send.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST_F(SignIn, AReplyWithoutEndIsCutAtTheReplyLimit) {
    // The limit of 100000 bytes is well below the 300000-byte code in the reply, so the transfer
    // has to be stopped partway.
    c_velmor_set_limits(0, 0, 100000);
    CannedReply endless = jsonReply(R"({"device_code":")" + std::string(300000, 'd') + R"("})");
    // Without an announced length the size can't be refused in advance; the limit has to act while
    // the body is coming in.
    endless.omitLength = true;
    server->route("/device/code", endless);
    DeviceCodeResult result;
    c_velmor_oauth_code_from_user("cid", "desk", &result, onDeviceCode);
    // The limits apply to the whole library, so a 64 MiB reply limit is put back for the tests
    // that follow.
    c_velmor_set_limits(0, 0, 64LL * 1024 * 1024);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.error, std::string(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)));
    EXPECT_EQ(result.deviceCode, std::nullopt);
}

TEST_F(SignIn, DeviceCodeErrors) {
    struct Case {
        const char *clientId;
        const char *deviceName;
        std::string reply;
        std::optional<std::string> error;
        int calls;
    };
    // A missing argument is reported without a request. In a JSON object, error_description is
    // passed on, and an "error" member alone gives the general text. Anything else, such as the
    // valid array [1,2] or an empty body, is quoted after the HTTP status.
    const std::vector<Case> cases = {
        {nullptr, "d", "{}", "cVelmorDisk: No client_id", 1},
        {"c", nullptr, "{}", "cVelmorDisk: No deivce_name", 1},
        {"c", "d", R"({"error_description":"client unknown"})", "client unknown", 1},
        {"c", "d", R"({"error":"x"})", "unknown error!", 1},
        {"c", "d", "[1,2]", "cVelmorDisk: the reply (HTTP 200) is not a JSON object: [1,2]", 1},
        {"c", "d", "not json", "cVelmorDisk: the reply (HTTP 200) is not a JSON object: not json",
         1},
        {"c", "d", "", "cVelmorDisk: the reply (HTTP 200) is not a JSON object: ", 1},
    };
    for (const auto &c : cases) {
        server->route("/device/code", jsonReply(c.reply));
        server->clearRequests();
        DeviceCodeResult result;
        c_velmor_oauth_code_from_user(c.clientId, c.deviceName, &result, onDeviceCode);
        EXPECT_EQ(result.calls, c.calls) << c.reply;
        EXPECT_EQ(result.error, c.error) << c.reply;
        EXPECT_EQ(result.deviceCode, std::nullopt);
        // The two cases with a null argument must not reach the server; the others send exactly
        // one request.
        EXPECT_EQ(server->requestCount(), c.clientId && c.deviceName ? 1u : 0u);
    }
}

struct Waits {
    std::vector<int> seconds;
};

// Replaces the pause between polls with a recorder, so a lifetime of 100 seconds costs no real
// time and the requested pauses can be compared.
class DevicePolling : public SignIn {
  protected:
    void SetUp() override {
        SignIn::SetUp();
        // A lambda without captures converts to a plain C function pointer, so the recorder
        // reaches waits through the context argument.
        c_velmor_oauth_set_wait(
            [](void *context, int seconds) {
                static_cast<Waits *>(context)->seconds.push_back(seconds);
            },
            &waits);
    }
    void TearDown() override {
        // The library holds a pointer to waits, so the hook is removed before this fixture and its
        // member are destroyed.
        c_velmor_oauth_set_wait(nullptr, nullptr);
        SignIn::TearDown();
    }
    Waits waits;
};

TEST_F(DevicePolling, PollsUntilTheLifetimeEndsReportingEachPendingAnswer) {
    server->route("/token",
                  jsonReply(R"({"error":"authorization_pending","error_description":"pending"})"));
    TokenResults results;
    // Polls fall at 0, 5 and 10 seconds, with a pause after each. The third pause brings the
    // elapsed time to 15, past the lifetime of 12, so no fourth poll follows.
    c_velmor_oauth_get_token_from_user("dc", "cid", "secret", 5, 12, &results, onToken);
    EXPECT_EQ(server->requestCount(), 3u);
    EXPECT_EQ(results.errors, (std::vector<std::string>{"pending", "pending", "pending"}));
    EXPECT_EQ(waits.seconds, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(server->requests()[0].body,
              "grant_type=device_code&code=dc&client_id=cid&client_secret=secret");
}

TEST_F(DevicePolling, ATokenOnTheSecondAttemptEndsThePolling) {
    int attempts = 0;
    // Only the first answer is pending; the counter is captured by reference so that it carries
    // over from one request to the next.
    server->route("/token", [&](const RecordedRequest &) {
        return ++attempts < 2
                   ? jsonReply(R"({"error_description":"pending"})")
                   : jsonReply(R"({"access_token":"tok","expires_in":3600,"refresh_token":"ref"})");
    });
    TokenResults results;
    c_velmor_oauth_get_token_from_user("dc", "cid", "secret", 2, 100, &results, onToken);
    EXPECT_EQ(results.tokens, std::vector<std::string>{"tok"});
    EXPECT_EQ(results.lifetimes, std::vector<int>{3600});
    EXPECT_EQ(results.refreshTokens, std::vector<std::string>{"ref"});
    EXPECT_EQ(results.errors, std::vector<std::string>{"pending"});
    // The pause comes after a failed poll and not before the first one or after success, so two
    // attempts need a single pause.
    EXPECT_EQ(waits.seconds, std::vector<int>{2});
}

TEST_F(DevicePolling, ShortIntervalsAndLifetimes) {
    server->route("/token", jsonReply(R"({"error_description":"pending"})"));
    TokenResults none;
    // With a lifetime of 0 not even the first poll is made.
    c_velmor_oauth_get_token_from_user("dc", "cid", "secret", 5, 0, &none, onToken);
    EXPECT_EQ(server->requestCount(), 0u);

    // An interval of 0 would never reach the lifetime: it counts as one second.
    TokenResults results;
    // Counted as one second, the interval gives polls at 0, 1 and 2; the third pause reaches the
    // lifetime of 3.
    c_velmor_oauth_get_token_from_user("dc", "cid", "secret", 0, 3, &results, onToken);
    EXPECT_EQ(server->requestCount(), 3u);
    EXPECT_EQ(waits.seconds, (std::vector<int>{1, 1, 1}));
}

TEST_F(DevicePolling, MissingArgumentsSendNothing) {
    struct Case {
        const char *code, *clientId, *secret, *error;
    };
    // The lifetime would allow ten polls, but a missing argument is reported once and ends the
    // call before the first of them.
    for (const Case &c : {Case{nullptr, "c", "s", "cVelmorDisk: No device_code"},
                          Case{"d", nullptr, "s", "cVelmorDisk: No client_id"},
                          Case{"d", "c", nullptr, "cVelmorDisk: No client_secret"}}) {
        TokenResults results;
        c_velmor_oauth_get_token_from_user(c.code, c.clientId, c.secret, 1, 10, &results, onToken);
        EXPECT_EQ(results.errors, std::vector<std::string>{c.error});
    }
    TokenResults results;
    // The code exchange checks its arguments in the same way, and names its own code
    // "verification_code" in the error.
    c_velmor_oauth_get_token(nullptr, "c", "s", "d", &results, onToken);
    EXPECT_EQ(results.errors, std::vector<std::string>{"cVelmorDisk: No verification_code"});
    EXPECT_EQ(server->requestCount(), 0u);
}

// A gateway's HTML page in place of JSON: it tests both the status and the body that the error
// text quotes.
CannedReply badGateway() {
    CannedReply page;
    page.status = 502;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<html><body>502 Bad Gateway</body></html>";
    return page;
}

// The page is short enough to be quoted whole, so the expected text holds all of it after the
// status.
const std::string kBadGatewayError = "cVelmorDisk: the reply (HTTP 502) is not a JSON object: "
                                     "<html><body>502 Bad Gateway</body></html>";

// Regression: an error page in place of the JSON reply gave no callback at all, and a screen
// waiting for the sign-in never heard back.
TEST_F(SignIn, AReplyThatIsNoJsonObjectReachesTheCallbackOnce) {
    server->route("/device/code", badGateway());
    DeviceCodeResult device;
    c_velmor_oauth_code_from_user("cid", "desk", &device, onDeviceCode);
    EXPECT_EQ(device.calls, 1);
    EXPECT_EQ(device.error, kBadGatewayError);
    EXPECT_EQ(device.deviceCode, std::nullopt);
    // The callback passes 0 on failure; the -1 set beforehand would mean that it never ran.
    EXPECT_EQ(device.interval, 0);

    server->route("/token", badGateway());
    TokenResults exchange;
    c_velmor_oauth_get_token("4321", "cid", "sec", "desk", &exchange, onToken);
    EXPECT_EQ(exchange.errors, std::vector<std::string>{kBadGatewayError});
    EXPECT_TRUE(exchange.tokens.empty());
}

TEST_F(SignIn, AnErrorPageIsQuotedShort) {
    CannedReply huge = badGateway();
    huge.body = "<html>" + std::string(100000, 'x') + "</html>";
    server->route("/token", huge);
    TokenResults results;
    c_velmor_oauth_get_token("4321", "cid", "sec", "desk", &results, onToken);
    ASSERT_EQ(results.errors.size(), 1u);
    // The quoted page is cut to 4093 bytes, and the ellipsis takes 3 more in UTF-8, 4096 in all.
    // "<html>" uses 6 of the 4093, which leaves 4087 for the x's; the fixed text in front is not
    // counted.
    EXPECT_EQ(results.errors[0], "cVelmorDisk: the reply (HTTP 502) is not a JSON object: <html>" +
                                     std::string(4093 - 6, 'x') + "\xE2\x80\xA6");

    // A long error_description is held to the same length: 4093 bytes and the ellipsis.
    server->route("/token",
                  jsonReply(R"({"error_description":")" + std::string(9000, 'd') + R"("})"));
    TokenResults described;
    c_velmor_oauth_get_token("4321", "cid", "sec", "desk", &described, onToken);
    EXPECT_EQ(described.errors, std::vector<std::string>{std::string(4093, 'd') + "\xE2\x80\xA6"});
}

TEST_F(DevicePolling, RepliesThatAreNoJsonObjectAreFailedPollsReportedEachTime) {
    int attempts = 0;
    // Gives three kinds of failed poll in turn: an HTML page, a JSON array and an ordinary pending
    // answer. None of them may end the polling early.
    server->route("/token", [&](const RecordedRequest &) {
        ++attempts;
        return attempts == 1   ? badGateway()
               : attempts == 2 ? jsonReply("[]")
                               : jsonReply(R"({"error_description":"pending"})");
    });
    TokenResults results;
    // Polls at 0, 5 and 10 seconds; the pause after the third reaches 15, which equals the
    // lifetime and ends the polling.
    c_velmor_oauth_get_token_from_user("dc", "cid", "secret", 5, 15, &results, onToken);
    EXPECT_EQ(server->requestCount(), 3u);
    EXPECT_EQ(results.errors,
              (std::vector<std::string>{
                  kBadGatewayError, "cVelmorDisk: the reply (HTTP 200) is not a JSON object: []",
                  "pending"}));
    EXPECT_EQ(waits.seconds, (std::vector<int>{5, 5, 5}));

    // A token after an error page still ends the polling.
    attempts = 0;
    // The recorder still holds the three pauses of the first run, which would spoil the comparison
    // at the end.
    waits.seconds.clear();
    server->route("/token", [&](const RecordedRequest &) {
        return ++attempts == 1 ? badGateway()
                               : jsonReply(R"({"access_token":"tok","expires_in":60})");
    });
    TokenResults later;
    // The error page costs one failed poll and one pause, and the token on the second poll ends
    // the call long before the 100 seconds are up.
    c_velmor_oauth_get_token_from_user("dc", "cid", "secret", 5, 100, &later, onToken);
    EXPECT_EQ(later.errors, std::vector<std::string>{kBadGatewayError});
    EXPECT_EQ(later.tokens, std::vector<std::string>{"tok"});
    EXPECT_EQ(waits.seconds, std::vector<int>{5});
}

TEST_F(SignIn, ExchangesAConfirmationCode) {
    server->route("/token", jsonReply(R"({"access_token":"t2","expires_in":60})"));
    TokenResults results;
    c_velmor_oauth_get_token("4321", "cid", "sec", "desk", &results, onToken);
    EXPECT_EQ(results.tokens, std::vector<std::string>{"t2"});
    // The reply has no refresh_token, so the callback receives null for it while the token itself
    // still counts.
    EXPECT_EQ(results.refreshTokens, std::vector<std::string>{"(null)"});
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The device id differs between runs, so it is matched as 36 hexadecimal digits and hyphens;
    // the rest of the body is fixed, including the order of its fields.
    EXPECT_THAT(
        requests[0].body,
        ::testing::MatchesRegex("grant_type=authorization_code&code=4321&client_id=cid&client_"
                                "secret=sec&device_id=[-0-9a-f]{36}&device_name=desk"));

    // A refused code arrives as an error with the service's own description, after a single
    // exchange and with no polling.
    server->route("/token", jsonReply(R"({"error_description":"bad code"})"));
    TokenResults failed;
    c_velmor_oauth_get_token("1", "cid", "sec", "desk", &failed, onToken);
    EXPECT_EQ(failed.errors, std::vector<std::string>{"bad code"});
}

} // namespace
