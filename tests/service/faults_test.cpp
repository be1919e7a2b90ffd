// Switchable faults: each kind as the client sees it, switched from the command line and the
// control path, bounded by times=, never on the control path itself; and the second listener
// whose certificate the client must refuse.
#include "ServiceProcess.h"
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>

using velmor::test::at;
using velmor::test::escapeForm;
using velmor::test::HttpReply;
using velmor::test::JsonDoc;
using velmor::test::parseJson;
using velmor::test::Service;
using velmor::test::textAt;

namespace {

// Installs fault rules in a running service and checks what a curl client then sees. The Faults
// tests share one service and one token, made once for the suite, so rules are shared state: they
// are added by form post, observed mostly through /account/status, and cleared after each test.
// The two FaultOptions tests pass rules on the command line instead and start processes of their
// own.
class Faults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_service = new Service({"--short-clips", "--tracks", "30"});
        s_token = new std::string(s_service->signIn());
    }
    static void TearDownTestSuite() {
        delete s_service;
        delete s_token;
    }
    // Runs even when a test stopped at a failed assertion. Rules without times=, such as the
    // latency one, would otherwise still be active in the next test.
    void TearDown() override { s_service->postForm(s_service->base() + "/debug/faults/clear", ""); }

    // The rule contains = signs of its own, so it is escaped to arrive as the single value of the
    // rule field.
    static HttpReply addRule(const std::string &rule) {
        return s_service->postForm(s_service->base() + "/debug/faults", "rule=" + escapeForm(rule));
    }
    // Goes through send because it needs both a header and a timeout; the stall test shortens the
    // timeout to 2 seconds.
    static HttpReply status(long timeoutSeconds = 20) {
        Service::Request request;
        request.url = s_service->base() + "/account/status";
        request.headers = {"Authorization: OAuth " + *s_token};
        request.timeoutSeconds = timeoutSeconds;
        return s_service->send(request);
    }
    // Transport, HTTP status and content must all be right, since a fault may spoil just one of
    // them: a malformed reply still has CURLE_OK and status 200.
    static bool isGoodEnvelope(const HttpReply &reply) {
        JsonDoc document = parseJson(reply.body);
        return reply.curlCode == CURLE_OK && reply.status == 200 &&
               at(document.get(), "result.account.uid");
    }

    static Service *s_service;
    static std::string *s_token;
};

Service *Faults::s_service = nullptr;
std::string *Faults::s_token = nullptr;

TEST_F(Faults, EachKindReachesTheClientAsItsOwnFailure) {
    struct Case {
        const char *rule;
        std::function<void(const HttpReply &)> check;
    };
    // Each rule has times=1, so exactly one request meets the fault and the one after it must
    // succeed. The checks differ in where the failure shows: in the JSON, the status, the parsing
    // or the transfer.
    const Case cases[] = {
        {"/account/status=error:name=overloaded,message=try-later,times=1",
         [](const HttpReply &reply) {
             JsonDoc document = parseJson(reply.body);
             EXPECT_EQ(textAt(document.get(), "error.name"), "overloaded");
             EXPECT_EQ(textAt(document.get(), "error.message"), "try-later");
             // The reply is still valid JSON, with error in place of result.
             EXPECT_FALSE(at(document.get(), "result"));
         }},
        {"/account/status=http500:times=1",
         [](const HttpReply &reply) {
             EXPECT_EQ(reply.status, 500);
             EXPECT_FALSE(parseJson(reply.body));
         }},
        {"/account/status=malformed:times=1",
         [](const HttpReply &reply) {
             // Transport and status both look normal here, so only parsing the body reveals the
             // fault.
             EXPECT_EQ(reply.curlCode, CURLE_OK);
             EXPECT_EQ(reply.status, 200);
             EXPECT_FALSE(reply.body.empty());
             EXPECT_FALSE(parseJson(reply.body));
         }},
        {"/account/*=truncate:times=1",
         [](const HttpReply &reply) {
             EXPECT_EQ(reply.curlCode, CURLE_PARTIAL_FILE) << reply.error;
             EXPECT_FALSE(reply.body.empty()) << "half the body arrives";
             EXPECT_FALSE(parseJson(reply.body));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        // Stops here if the rule was not accepted, because the check would then judge an ordinary
        // reply.
        ASSERT_EQ(addRule(c.rule).status, 200);
        c.check(status());
        // times=1: the next request is served normally.
        EXPECT_TRUE(isGoodEnvelope(status()));
    }
}

TEST_F(Faults, StallSendsTheHeadersAndThenNothing) {
    ASSERT_EQ(addRule("/account/status=stall:seconds=60,times=1").status, 200);
    // The client gives up after 2 seconds, long before the 60-second stall ends, so the timeout
    // comes from curl and not from the service.
    HttpReply stalled = status(2);
    EXPECT_EQ(stalled.curlCode, CURLE_OPERATION_TIMEDOUT) << stalled.error;
    EXPECT_EQ(stalled.status, 200) << "the status line came before the stall";
    EXPECT_TRUE(stalled.body.empty());
    // The rule's single use is spent although the client hung up early; a second stall of 60
    // seconds would outlast the default 20-second timeout.
    EXPECT_TRUE(isGoodEnvelope(status()));
}

TEST_F(Faults, LatencyDelaysAndThenServes) {
    ASSERT_EQ(addRule("/account/status=latency:ms=700,jitter=100").status, 200);
    for (int i = 0; i < 2; ++i) {
        // A steady clock is used because a change of the system time must not alter the measured
        // delay.
        auto start = std::chrono::steady_clock::now();
        HttpReply reply = status();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(isGoodEnvelope(reply));
        // The bound is 700 ms less the full 100 ms of jitter. With no times= in the rule, both
        // rounds must be slow.
        EXPECT_GE(seconds, 0.6);
    }
}

TEST_F(Faults, PatternsChooseThePaths) {
    ASSERT_EQ(addRule("/tracks/*/download-info=error:name=blocked").status, 200);
    // The parsed document is a temporary that lives until the end of the whole expression, so the
    // pointer from get() is still valid while textAt reads it.
    EXPECT_EQ(
        textAt(parseJson(s_service->api("GET", "tracks/10001/download-info", *s_token).body).get(),
               "error.name"),
        "blocked");
    // The same track without the last path segment does not match, so the star does not widen the
    // rule to its parent path.
    EXPECT_EQ(s_service->api("GET", "tracks/10001", *s_token).status, 200);
    // The feed's double slash is normalised before patterns are matched.
    ASSERT_EQ(addRule("/feed=http500").status, 200);
    EXPECT_EQ(s_service->api("GET", "/feed", *s_token).status, 500);
}

TEST_F(Faults, TheControlPathIsNeverFaultedAndRefusesBadRules) {
    ASSERT_EQ(addRule("*=http500").status, 200);
    // Proves the catch-all rule is active before the control path is shown to escape it.
    EXPECT_EQ(status().status, 500);
    HttpReply listed = s_service->get(s_service->base() + "/debug/faults");
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(textAt(parseJson(listed.body).get(), "result.0.kind"), "http500");
    // Clearing has to work under a catch-all rule, or TearDown could not remove it either.
    EXPECT_EQ(s_service->postForm(s_service->base() + "/debug/faults/clear", "").status, 200);
    EXPECT_TRUE(isGoodEnvelope(status()));

    // In order: an empty rule, no = sign, an unknown kind, too long a delay, too long a stall,
    // zero uses and an unknown option. Each must give 400 with a message.
    for (const char *rule :
         {"", "/x", "/x=explode", "/x=latency:ms=999999", "/x=stall:seconds=100000",
          "/x=error:times=0", "/x=latency:colour=red"}) {
        HttpReply refused = addRule(rule);
        EXPECT_EQ(refused.status, 400) << rule;
        EXPECT_FALSE(textAt(parseJson(refused.body).get(), "error.message").empty()) << rule;
    }
}

TEST_F(Faults, TheSecondListenerShowsACertificateTheClientRefuses) {
    const std::string untrusted = s_service->setting("VELMOR_UNTRUSTED_API_BASE");
    ASSERT_FALSE(untrusted.empty());
    ASSERT_NE(untrusted, s_service->base());
    Service::Request request;
    request.url = untrusted + "/account/status";
    request.headers = {"Authorization: OAuth " + *s_token};
    HttpReply refused = s_service->send(request);
    // Certificate checking happens in the TLS handshake, before the HTTP request is sent, so
    // neither the token nor a body crosses the connection.
    EXPECT_EQ(refused.curlCode, CURLE_PEER_FAILED_VERIFICATION) << refused.error;
    EXPECT_TRUE(refused.body.empty());
    EXPECT_TRUE(isGoodEnvelope(status()));
}

TEST(FaultOptions, RulesFromTheCommandLineApplyFromTheStart) {
    Service service({"--short-clips", "--tracks", "30", "--fault", "/search=http500", "--fault",
                     "/account/status=error:name=first,times=1"});
    const std::string token = service.signIn();
    // Asked twice because this rule has no times= and must keep applying, unlike the
    // account/status rule below, which is used up by one request.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(service.api("GET", "search?text=a", token).status, 500);
    // Signing in came first, so this also shows that it did not use up the rule's single
    // application.
    EXPECT_EQ(
        textAt(parseJson(service.api("GET", "account/status", token).body).get(), "error.name"),
        "first");
    EXPECT_EQ(service.api("GET", "account/status", token).status, 200);
    EXPECT_EQ(service.api("GET", "tracks/10001", token).status, 200);
}

TEST(FaultOptions, ABadRuleOnTheCommandLineStopsTheStart) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The argument list must end in a null of pointer type, hence the cast: a variadic call
        // does not convert it by itself.
        execl(VELMOR_SERVICE_BINARY, VELMOR_SERVICE_BINARY, "--port", "0", "--data",
              "never-made-velmor-data", "--fault", "/x=explode", static_cast<char *>(nullptr));
        // Reached only if execl failed. 127 cannot be mistaken for the expected 2, and _exit skips
        // the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
