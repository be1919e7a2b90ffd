// Play reports over real TLS: the form body field by field, the play id given or generated, the
// client's clock in the service's format, and the errors.
#include "LibraryTest.h"
#include "StatusCallback.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

// Each test posts a play report with c_velmor_music_post_current and checks three outcomes: the
// form the fixture server recorded, the play id handed back to the caller, and the errors gathered
// by the status callback. The fixture answers /play-audio with success by default, and the error
// cases put their own replies on the same path. Clock and UUID texts change from run to run, so
// patterns match them. The function declared here formats a time the way the form carries it,
// which lets the clock test compare the sent text with known instants.
std::string cvm_report_time_text(time_t now);

using namespace velmor::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Takes ownership of the returned text: it is copied and then freed, so the pointer must not be
// used again. Null becomes nullopt, which keeps "nothing returned" apart from an empty text.
std::optional<std::string> taken(char *text) {
    if (!text)
        return std::nullopt;
    std::string copy = text;
    free(text);
    return copy;
}

// gtest's matcher takes POSIX patterns, which know no \d.
bool matches(const std::string &text, const std::string &pattern) {
    // regex_match wants the whole text to fit, so an extra field at either end of a body fails the
    // match.
    return std::regex_match(text, std::regex(pattern));
}

// The time is matched as it stands in the form body, with its colons escaped as %3A. The
// milliseconds are the fixed text 000.
const std::string kTime = R"(\d{4}-\d\d-\d\dT\d\d%3A\d\d%3A\d\d\.000Z)";
// A random (version 4) UUID in lower case: the third group starts with 4 and the fourth with 8, 9,
// a or b.
const std::string kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

class PlayReport : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // A test that needs another reply routes the same path again.
        server->route("/play-audio", jsonReply(R"({"result":"ok"})"));
    }
    // EXPECT does not end the test, so with no request recorded an empty one is returned and the
    // caller's comparisons fail, instead of an element being read that is not there.
    RecordedRequest onlyRequest() {
        auto requests = server->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests[0];
    }
};

TEST_F(PlayReport, AGivenPlayIdIsSentUnchangedAndNothingIsReturned) {
    Statuses s;
    EXPECT_EQ(taken(c_velmor_music_post_current("tok", "c0ffee00-1111-4222-8333-444455556666",
                                                "1234:5678", 215, 30, 123456, &s, onStatus)),
              std::nullopt);
    RecordedRequest request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/play-audio");
    EXPECT_EQ(request.header("Authorization"), "OAuth tok");
    std::smatch match;
    // The track id keeps its plain colon in the body, while the colons of the two times are
    // escaped. Both times are captured for the comparison below.
    ASSERT_TRUE(std::regex_match(request.body, match,
                                 std::regex("from=cVelmorMusic&uid=123456&track-id=1234:5678"
                                            "&play-id=c0ffee00-1111-4222-8333-444455556666"
                                            "&track-length-seconds=215&total-played-seconds=30"
                                            "&client-now=(" +
                                            kTime + ")&timestamp=(" + kTime + ")")))
        << request.body;
    // The two fields must hold one text. Two separate readings of the clock could differ when a
    // second passes between them.
    EXPECT_EQ(match[1], match[2]);
    EXPECT_THAT(s.errors, ElementsAre());
}

TEST_F(PlayReport, AMissingPlayIdIsGeneratedSentAndReturned) {
    Statuses s;
    // A zero length, minus one second played and a negative uid are all sent as given, neither
    // clamped nor refused.
    auto first = taken(c_velmor_music_post_current("tok", nullptr, "42", 0, -1, -7, &s, onStatus));
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(matches(*first, kUuid)) << *first;
    RecordedRequest request = onlyRequest();
    EXPECT_TRUE(matches(request.body,
                        "from=cVelmorMusic&uid=-7&track-id=42&play-id=" + kUuid +
                            "&track-length-seconds=0&total-played-seconds=-1&client-now=" + kTime +
                            "&timestamp=" + kTime))
        << request.body;
    // The pattern above accepts any UUID; this check ties the returned id to the one that was
    // sent.
    EXPECT_THAT(request.body, HasSubstr("&play-id=" + *first + "&"));

    auto second = taken(c_velmor_music_post_current("tok", nullptr, "42", 0, 0, 1, &s, onStatus));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);
    EXPECT_THAT(s.errors, ElementsAre());
}

TEST_F(PlayReport, TheClockIsTheCurrentTimeInUtc) {
    // The second may change while the request runs, so the time sent may equal the reading before
    // or the one after.
    const time_t before = std::time(nullptr);
    c_velmor_music_post_current("tok", "p", "1", 1, 1, 1, nullptr, nullptr);
    const time_t after = std::time(nullptr);
    std::smatch match;
    const std::string body = onlyRequest().body;
    ASSERT_TRUE(std::regex_search(body, match, std::regex("client-now=(" + kTime + ")")));
    EXPECT_TRUE(match[1] == cvm_report_time_text(before) || match[1] == cvm_report_time_text(after))
        << match[1];

    struct Case {
        time_t when;
        std::string text;
    };
    // The instants cover the padding of single digits, the last second of a year and the epoch
    // itself. The expected texts are in UTC, so the machine's time zone must not show in them.
    for (const Case &c : std::vector<Case>{{1709622489, "2024-03-05T07%3A08%3A09.000Z"},
                                           {946684799, "1999-12-31T23%3A59%3A59.000Z"},
                                           {0, "1970-01-01T00%3A00%3A00.000Z"}})
        EXPECT_EQ(cvm_report_time_text(c.when), c.text);
}

TEST_F(PlayReport, AnErrorIsReportedAndNothingReturned) {
    struct Case {
        CannedReply reply;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {jsonReply(R"({"error":{"message":"invalid play"}})", 400), {"invalid play"}},
        {jsonReply("<html>"), {"can't parse json from string: <html>"}},
        {jsonReply(R"({"error":{}})", 500), {"unknown error"}},
        // Regression: the runner returns 0 for a reply with neither member, after telling the
        // callback; the report was not taken, so no play id comes back.
        {jsonReply(R"({"invocationInfo":{}})"),
         {"json with no result: {\n\t\"invocationInfo\":\t{\n\t}\n}"}},
    };
    for (const auto &c : cases) {
        server->route("/play-audio", c.reply);
        // Both ways are tried because an id generated for a failed report must not come back
        // either.
        for (const char *playId : {static_cast<const char *>(nullptr), "given"}) {
            Statuses s;
            EXPECT_EQ(
                taken(c_velmor_music_post_current("tok", playId, "1", 10, 10, 1, &s, onStatus)),
                std::nullopt)
                << c.reply.body;
            EXPECT_EQ(s.errors, c.errors) << c.reply.body;
        }
    }
}

TEST_F(PlayReport, AnUnsafeTrackIdIsRefused) {
    for (const char *id : {"1&uid=2", "1 2", "..", ""}) {
        Statuses s;
        // A null play id would be generated for a good track id. Here the refusal comes first: one
        // error, no id and no request.
        EXPECT_EQ(taken(c_velmor_music_post_current("tok", nullptr, id, 10, 10, 1, &s, onStatus)),
                  std::nullopt);
        ASSERT_EQ(s.errors.size(), 1u) << id;
        EXPECT_THAT(s.errors[0], HasSubstr("refusing to send track id")) << id;
    }
    EXPECT_EQ(server->requestCount(), 0u);
}

// The given play id went into the form unchecked: one holding "&" added fields of its own.
TEST_F(PlayReport, AGivenPlayIdCannotAddFieldsToTheForm) {
    // The empty text is refused like the others; only null asks for a generated id.
    for (const char *playId : {"p&uid=1", "p id", "p=1", ""}) {
        Statuses s;
        EXPECT_EQ(taken(c_velmor_music_post_current("tok", playId, "1", 10, 10, 7, &s, onStatus)),
                  std::nullopt);
        ASSERT_EQ(s.errors.size(), 1u) << playId;
        EXPECT_THAT(s.errors[0], HasSubstr("refusing to send play id")) << playId;
    }
    EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(PlayReport, ThePublicParserPassesErrorsOnly) {
    Statuses s;
    // The parser finds the callback and its data in this context, where the callback travels as an
    // untyped pointer and has to be cast.
    method_ctx_t ctx{&s, reinterpret_cast<void *>(onStatus), nullptr, "tok", nullptr};
    c_velmor_music_run_method("POST", "tok", "from=x", &ctx, c_velmor_music_post_current_cb,
                              "play-audio", nullptr);
    c_velmor_music_post_current_cb(&ctx, "{not json", nullptr);
    c_velmor_music_post_current_cb(&ctx, nullptr, "from the runner");
    // Of the three calls only the last leaves an error: a success reply and result text that does
    // not parse both pass in silence.
    EXPECT_THAT(s.errors, ElementsAre("from the runner"));
}

} // namespace
