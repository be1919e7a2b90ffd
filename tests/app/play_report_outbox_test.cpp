// The play-report outbox: order, growing waits, refusals, its bound and its file with a sender
// the test scripts; then the real stand-in service with its faults switched on and off and one
// restart of the client in between.
#include "FixtureServer.h"
#include "LoggedLines.h"
#include "ServiceProcess.h"
#include "WaitFor.h"
#include "cVelmorMusic.h"
#include "cVelmorSettings.h"
#include "cVelmorTransfer.h"
#include "platform/OperationQueue.h"
#include "playback/PlayReportOutbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace velmor;
using namespace velmor::test;
using Outcome = PlayReportOutbox::Outcome;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// curl (and OpenSSL under it) set up before the first worker starts: at exit the workers then
// end before OpenSSL's own clean-up, which frees what each of them kept.
class CurlFirst : public ::testing::Environment {
    void SetUp() override { c_velmor_transfer_global_init(); }
};
const ::testing::Environment *const g_curlFirst =
    ::testing::AddGlobalTestEnvironment(new CurlFirst);

PlayReport report(const QString &trackId, int uid = 7,
                  std::optional<QString> token = QStringLiteral("tok")) {
    PlayReport made;
    made.playId = PlayReportOutbox::newPlayId();
    made.trackId = trackId;
    made.trackLengthSeconds = 200;
    made.totalPlayedSeconds = 10;
    made.uid = uid;
    made.token = std::move(token);
    return made;
}

// A sender whose answers the test writes down in advance; it keeps every attempt. The outbox
// never waits for a send it started (nor does its destructor), so a send may still run after
// the test that scripted it has returned: what the sender writes to is shared with every send,
// not kept on the test's stack.
class ScriptedSender {
  public:
    struct Attempt {
        QString trackId;
        QString token;
        qint64 atMs;
    };
    // Answers for the next attempts; once they run out, every attempt gets `otherwise`.
    void answer(std::vector<Outcome> next, Outcome otherwise = Outcome::Taken) {
        std::lock_guard lock(m_record->mutex);
        m_record->script.assign(next.begin(), next.end());
        m_record->otherwise = otherwise;
    }
    PlayReportOutbox::Sender sender() {
        return [record = m_record](const PlayReport &report, const QString &token) {
            std::lock_guard lock(record->mutex);
            record->attempts.push_back({report.trackId, token, record->clock.elapsed()});
            if (record->script.empty())
                return record->otherwise;
            Outcome next = record->script.front();
            record->script.pop_front();
            return next;
        };
    }
    std::vector<Attempt> attempts() const {
        std::lock_guard lock(m_record->mutex);
        return m_record->attempts;
    }
    std::vector<QString> tracksTried() const {
        std::vector<QString> tracks;
        for (const Attempt &attempt : attempts())
            tracks.push_back(attempt.trackId);
        return tracks;
    }

  private:
    struct Record {
        std::mutex mutex; // guards everything below: attempts come from workers
        std::deque<Outcome> script;
        Outcome otherwise = Outcome::Taken;
        std::vector<Attempt> attempts;
        QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
    };
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
};

PlayReportOutbox::Credentials stored(std::optional<QString> token, int uid) {
    return [token, uid] { return std::make_pair(token, uid); };
}

// The outcome of each failure as the library really reports it: a play report sent to a
// fixture server that answers as the case says, classed inside the library's callback.
TEST(PlayReportOutbox, ErrorTextsClassAsTheLibraryGivesThem) {
    FixtureServer server;
    const std::string closed = [] {
        FixtureServer gone;
        return gone.baseUrl();
    }();
    c_velmor_set_setting(C_VELMOR_CA_FILE, testCaFile().c_str());
    const auto envelope = [](const char *name, const char *message) {
        return std::string(R"({"error":{"name":")") + name + R"(","message":")" + message +
               R"("}})";
    };
    CannedReply silent;
    silent.stallBeforeHeaders = true;
    CannedReply cut = jsonReply(R"({"result":"aaaaaaaaaaaaaaaaaaaaaaaa"})");
    cut.truncateAt = 8;
    struct Case {
        const char *what;
        CannedReply reply;
        Outcome outcome;
        const char *base = nullptr; // none: the fixture server
    };
    const Case cases[] = {
        {"taken", jsonReply(R"({"result":"ok"})"), Outcome::Taken},
        {"nothing listening", {}, Outcome::Failed, closed.c_str()},
        {"a silent server", silent, Outcome::Failed},
        {"a reply cut short", cut, Outcome::Failed},
        {"a server error page", jsonReply("<html>500 Internal Server Error</html>", 500),
         Outcome::Failed},
        {"an empty reply", jsonReply(""), Outcome::Failed},
        {"a busy service", jsonReply(envelope("too-many", "slow down"), 429), Outcome::Failed},
        {"a service that is down", jsonReply(envelope("down", "later"), 503), Outcome::Failed},
        {"the report refused", jsonReply(envelope("validate", "no such track"), 400),
         Outcome::Refused},
        {"an error in a good reply", jsonReply(envelope("validate", "bad")), Outcome::Refused},
        {"no result", jsonReply(R"({"invocationInfo":{}})"), Outcome::Refused},
        {"the token refused", jsonReply(envelope("unauthorized", "no token"), 401),
         Outcome::Unauthorized},
        {"the session expired", jsonReply(envelope("session-expired", "expired"), 403),
         Outcome::Unauthorized},
    };
    c_velmor_set_limits(5, 1, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/play-audio", c.reply);
        const std::string base = c.base ? c.base : server.baseUrl();
        c_velmor_set_setting(C_VELMOR_API_BASE, base.c_str());
        static Outcome s_outcome;
        static int s_errors;
        s_outcome = Outcome::Taken;
        s_errors = 0;
        const QString playId = PlayReportOutbox::newPlayId();
        c_velmor_music_post_current("tok", playId.toUtf8().constData(), "1", 200, 10, 7, nullptr,
                                    [](void *, const char *error) {
                                        s_outcome = PlayReportOutbox::outcomeOfError(error);
                                        ++s_errors;
                                    });
        EXPECT_EQ(s_outcome, c.outcome);
        EXPECT_EQ(s_errors, c.outcome == Outcome::Taken ? 0 : 1);
    }
    c_velmor_set_limits(15, 60, 0);
    EXPECT_EQ(PlayReportOutbox::outcomeOfError(nullptr), Outcome::Taken);
}

TEST(PlayReportOutbox, ReportsGoOneAtATimeOldestFirstWaitingLongerAfterEachFailure) {
    ScriptedSender service;
    service.answer({Outcome::Failed, Outcome::Failed, Outcome::Failed});
    PlayReportOutbox outbox(service.sender(), stored(std::nullopt, 0));
    outbox.setRetryWaits(0.05, 0.4);
    for (const char *track : {"t1", "t2", "t3"})
        outbox.add(report(QString::fromUtf8(track)));
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0; }));
    EXPECT_EQ(
        service.tracksTried(),
        (std::vector<QString>{QStringLiteral("t1"), QStringLiteral("t1"), QStringLiteral("t1"),
                              QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")}));
    std::vector<ScriptedSender::Attempt> attempts = service.attempts();
    // Waits of 50, 100 and 200 ms between the tries of t1 (a timer fires no earlier than asked,
    // give or take its millisecond).
    EXPECT_GE(attempts[1].atMs - attempts[0].atMs, 49);
    EXPECT_GE(attempts[2].atMs - attempts[1].atMs, 99);
    EXPECT_GE(attempts[3].atMs - attempts[2].atMs, 199);
}

TEST(PlayReportOutbox, AReportRefusedForWhatItSaysIsDroppedAfterItsLastTry) {
    ScriptedSender service;
    service.answer(std::vector<Outcome>(PlayReportOutbox::kMaxRefusals, Outcome::Refused));
    PlayReportOutbox outbox(service.sender(), stored(std::nullopt, 0));
    outbox.setRetryWaits(0.01, 0.02);
    LoggedLines log;
    outbox.add(report(QStringLiteral("bad")));
    outbox.add(report(QStringLiteral("good")));
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0; }));
    std::vector<QString> expected(PlayReportOutbox::kMaxRefusals, QStringLiteral("bad"));
    expected.push_back(QStringLiteral("good"));
    EXPECT_EQ(service.tracksTried(), expected);
    EXPECT_EQ(log.warningsWith(QStringLiteral("refused")), 1u);
}

TEST(PlayReportOutbox, AReportWhoseTokenWasRefusedGoesAgainWithTheTokenStoredThen) {
    ScriptedSender service;
    service.answer({Outcome::Unauthorized, Outcome::Unauthorized});
    PlayReportOutbox outbox(service.sender(), stored(QStringLiteral("new-token"), 7));
    outbox.setRetryWaits(0.01, 0.02);
    outbox.add(report(QStringLiteral("t"), 7, QStringLiteral("old-token")));
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0; }));
    std::vector<QString> tokens;
    for (const ScriptedSender::Attempt &attempt : service.attempts())
        tokens.push_back(attempt.token);
    // Never dropped for it, however often the token is refused.
    EXPECT_EQ(tokens,
              (std::vector<QString>{QStringLiteral("old-token"), QStringLiteral("new-token"),
                                    QStringLiteral("new-token")}));
}

TEST(PlayReportOutbox, AFullOutboxDropsItsOldestReportWithALogLine) {
    ScriptedSender service;
    service.answer({}, Outcome::Failed);
    PlayReportOutbox outbox(service.sender(), stored(std::nullopt, 0));
    outbox.setRetryWaits(60, 60); // the first failure holds everything back for the test's time
    LoggedLines log;
    for (size_t i = 0; i <= PlayReportOutbox::kCapacity; ++i)
        outbox.add(report(QString::number(i)));
    EXPECT_EQ(outbox.count(), PlayReportOutbox::kCapacity);
    EXPECT_EQ(outbox.reports().front().trackId, QStringLiteral("1"));
    EXPECT_EQ(outbox.reports().back().trackId, QString::number(PlayReportOutbox::kCapacity));
    EXPECT_EQ(log.warningsWith(QStringLiteral("dropped unsent")), 1u);
}

class OutboxFile : public ::testing::Test {
  protected:
    // A send still running when the test ends (its outbox gone) ends here, as at the
    // application's quit, not during the next test or the process's exit.
    void TearDown() override { EXPECT_TRUE(OperationQueue::waitForAllLanes(10000)); }
    QString path() const { return m_dir.filePath(QStringLiteral("play-reports.cbor")); }
    QTemporaryDir m_dir;
};

TEST_F(OutboxFile, KeptReportsComeBackAfterARestartAndGoWithTheStoredToken) {
    ScriptedSender down;
    down.answer({}, Outcome::Failed);
    auto first = std::make_unique<PlayReportOutbox>(down.sender(), stored(std::nullopt, 0));
    first->setRetryWaits(60, 60);
    first->keepInFile(path());
    first->add(report(QStringLiteral("k1"), 7, QStringLiteral("secret-token")));
    first->add(report(QStringLiteral("k2"), 7, QStringLiteral("secret-token")));
    first->add(report(QStringLiteral("other"), 8, QStringLiteral("secret-token")));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(path()); }, 3000)); // within a second or so
    first->flush();
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("secret-token"));
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    first.reset(); // the quit

    ScriptedSender up;
    LoggedLines log;
    PlayReportOutbox second(up.sender(), stored(QStringLiteral("stored-token"), 7));
    second.keepInFile(path());
    second.add(report(QStringLiteral("new"), 7, QStringLiteral("tok")));
    ASSERT_TRUE(waitFor([&] { return second.count() == 0; }));
    EXPECT_EQ(up.tracksTried(), (std::vector<QString>{QStringLiteral("k1"), QStringLiteral("k2"),
                                                      QStringLiteral("new")}));
    EXPECT_EQ(up.attempts()[0].token, QStringLiteral("stored-token"));
    EXPECT_EQ(up.attempts()[2].token, QStringLiteral("tok"));
    EXPECT_EQ(log.warningsWith(QStringLiteral("account 8")),
              1u); // another listener's report is not sent

    second.flush();
    ScriptedSender idle;
    idle.answer({}, Outcome::Failed);
    PlayReportOutbox third(idle.sender(), stored(std::nullopt, 0));
    third.keepInFile(path());
    EXPECT_EQ(third.count(), 0u);
}

TEST_F(OutboxFile, AReportTakenAtOnceNeverReachesTheDisk) {
    ScriptedSender up;
    PlayReportOutbox outbox(up.sender(), stored(std::nullopt, 0));
    outbox.keepInFile(path());
    outbox.add(report(QStringLiteral("quick")));
    settle(1500);
    EXPECT_EQ(outbox.count(), 0u);
    EXPECT_FALSE(QFile::exists(path()));
}

// The process may die right after a failed send: the report must not wait for the write delay.
TEST_F(OutboxFile, AReportThatFailedIsInTheFileAsSoonAsTheFailureIsKnown) {
    ScriptedSender down;
    down.answer({}, Outcome::Failed);
    PlayReportOutbox outbox(down.sender(), stored(std::nullopt, 0));
    outbox.setRetryWaits(60, 60);
    outbox.keepInFile(path());
    outbox.add(report(QStringLiteral("failed-once")));
    ASSERT_TRUE(waitFor([&] { return down.attempts().size() == 1 && !outbox.isSending(); }));
    ASSERT_TRUE(QFile::exists(path()));
    PlayReportOutbox afterACrash(down.sender(), stored(std::nullopt, 0));
    afterACrash.setRetryWaits(60, 60);
    afterACrash.keepInFile(path());
    ASSERT_EQ(afterACrash.count(), 1u);
    EXPECT_EQ(afterACrash.reports().front().trackId, QStringLiteral("failed-once"));
}

TEST_F(OutboxFile, ADamagedFileIsLoggedOnceAndReplaced) {
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xa4garbage that is cut", 20);
    }
    ScriptedSender down;
    down.answer({}, Outcome::Failed);
    LoggedLines log;
    PlayReportOutbox outbox(down.sender(), stored(std::nullopt, 0));
    outbox.setRetryWaits(60, 60);
    outbox.keepInFile(path());
    EXPECT_EQ(outbox.count(), 0u);
    EXPECT_EQ(log.warnings().size(), 1u);
    outbox.add(report(QStringLiteral("after")));
    outbox.flush();
    PlayReportOutbox reread(down.sender(), stored(std::nullopt, 0));
    reread.setRetryWaits(60, 60);
    reread.keepInFile(path());
    ASSERT_EQ(reread.count(), 1u);
    EXPECT_EQ(reread.reports().front().trackId, QStringLiteral("after"));
    EXPECT_EQ(log.warnings().size(), 1u);
}

// ---- against the stand-in service ---------------------------------------------------------

class OutboxAgainstTheService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_service = new Service({"--short-clips", "--tracks", "30"});
        s_token = new std::string(s_service->signIn());
    }
    static void TearDownTestSuite() {
        delete s_service;
        delete s_token;
    }
    void SetUp() override {
        ASSERT_TRUE(s_service->running());
        pointAtService();
        c_velmor_set_setting(C_VELMOR_CA_FILE, s_service->setting("VELMOR_CA_FILE").c_str());
        c_velmor_set_limits(2, 1, 0);
    }
    void TearDown() override {
        clearFaults();
        c_velmor_set_limits(15, 60, 0);
    }
    static void pointAtService() {
        c_velmor_set_setting(C_VELMOR_API_BASE, s_service->base().c_str());
    }
    static void fault(const std::string &rule) { ASSERT_TRUE(s_service->addFault(rule)); }
    static void clearFaults() { s_service->clearFaults(); }
    // The reports the service counted, as (play id, track id, played seconds), in order.
    static std::vector<std::vector<std::string>> counted() {
        std::vector<std::vector<std::string>> reports;
        JsonDoc document = parseJson(s_service->get(s_service->base() + "/debug/reports").body);
        const cJSON *entry = nullptr;
        cJSON_ArrayForEach(entry, at(document.get(), "result")) {
            reports.push_back({textAt(entry, "fields.play-id"), textAt(entry, "fields.track-id"),
                               textAt(entry, "fields.total-played-seconds")});
        }
        return reports;
    }
    PlayReport played(int n) const {
        PlayReport made =
            report(QString::number(1000 + n), s_service->uid(), QString::fromStdString(*s_token));
        made.totalPlayedSeconds = n; // what the player said at the tick, whatever it says later
        return made;
    }

    static Service *s_service;
    static std::string *s_token;
};

Service *OutboxAgainstTheService::s_service = nullptr;
std::string *OutboxAgainstTheService::s_token = nullptr;

TEST_F(OutboxAgainstTheService, EachFaultIsClassedAsTheServiceMeantIt) {
    struct Case {
        const char *rule; // empty: the service is out of reach
        Outcome outcome;
        const char *token = nullptr; // none: the listener's
    };
    const Case cases[] = {
        {"/play-audio=http500:times=1", Outcome::Failed},
        {"/play-audio=malformed:times=1", Outcome::Failed},
        {"/play-audio=truncate:times=1", Outcome::Failed},
        {"", Outcome::Failed},
        {"/play-audio=error:name=validate,message=no-such-track,times=1", Outcome::Refused},
        {"/play-audio=error:name=session-expired,message=expired,times=1", Outcome::Unauthorized},
        {"/account/status=http500", Outcome::Unauthorized, "not-a-token-of-the-service"},
        {"/account/status=http500", Outcome::Taken}, // a fault elsewhere changes nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        if (*c.rule)
            fault(c.rule);
        else
            c_velmor_set_setting(C_VELMOR_API_BASE, "https://127.0.0.1:1");
        const QString token = QString::fromStdString(c.token ? std::string(c.token) : *s_token);
        EXPECT_EQ(PlayReportOutbox::sendThroughLibrary(played(0), token), c.outcome);
        pointAtService();
        clearFaults();
    }
}

// The library refuses to send a token with a line break: nothing reaches the service, so the
// report is no more at fault than for an expired token, and goes with the next good one.
TEST_F(OutboxAgainstTheService, AReportWhoseTokenCannotBeSentWaitsForTheNextToken) {
    auto storedToken = std::make_shared<std::optional<QString>>(QStringLiteral("also\nbroken"));
    const auto credentials = [storedToken] {
        return std::make_pair(*storedToken, s_service->uid());
    };
    PlayReportOutbox outbox(PlayReportOutbox::sendThroughLibrary, credentials);
    outbox.setRetryWaits(0.05, 0.1);
    PlayReport broken = played(1);
    broken.token = QStringLiteral("tok\r\nX-Injected: 1");
    LoggedLines log;
    outbox.add(broken);
    settle(800); // several retry waits
    EXPECT_EQ(outbox.count(), 1u);
    EXPECT_EQ(outbox.reports().front().refusals, 0);
    EXPECT_EQ(log.warningsWith(QStringLiteral("refused")), 0u);

    *storedToken = QString::fromStdString(*s_token); // the listener signs in again
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0; }, 10000));
    size_t arrivals = 0;
    for (const std::vector<std::string> &entry : counted())
        arrivals += entry[0] == broken.playId.toStdString();
    EXPECT_EQ(arrivals, 1u);
}

TEST_F(OutboxAgainstTheService, EveryReportArrivesOnceInTheOrderPlayedThroughFaultsAndARestart) {
    QTemporaryDir profile;
    const QString file = profile.filePath(QStringLiteral("play-reports.cbor"));
    const auto credentials = [] {
        return std::make_pair(std::optional<QString>(QString::fromStdString(*s_token)),
                              s_service->uid());
    };
    const size_t before = counted().size();
    std::vector<PlayReport> sent;
    auto outbox =
        std::make_unique<PlayReportOutbox>(PlayReportOutbox::sendThroughLibrary, credentials);
    outbox->setRetryWaits(0.05, 0.3);
    outbox->keepInFile(file);
    auto play = [&](int n) {
        sent.push_back(played(n));
        outbox->add(sent.back());
        settle(60);
    };

    play(1);
    fault("/play-audio=http500");
    play(2);
    play(3);
    clearFaults();
    fault("/play-audio=truncate"); // the service counts each report, the client never hears so
    play(4);
    settle(400);
    clearFaults();
    fault("/play-audio=malformed");
    play(5);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(file); }, 3000));
    outbox->flush();
    outbox.reset(); // the client quits with reports still waiting, and starts again

    outbox = std::make_unique<PlayReportOutbox>(PlayReportOutbox::sendThroughLibrary, credentials);
    outbox->setRetryWaits(0.05, 0.3);
    outbox->keepInFile(file);
    EXPECT_GE(outbox->count(), 1u); // at least the report the malformed replies held back
    clearFaults();
    c_velmor_set_setting(C_VELMOR_API_BASE, "https://127.0.0.1:1"); // no connection at all
    play(6);
    settle(200);
    pointAtService();
    // The service takes the report, then says nothing and hangs up (curl's own stall check
    // takes some four seconds on a request with a body; the service hangs up first).
    fault("/play-audio=stall:seconds=1,times=2");
    play(7);
    ASSERT_TRUE(waitFor([&] { return outbox->count() == 0; }, 20000));

    std::vector<std::vector<std::string>> arrived = counted();
    arrived.erase(arrived.begin(), arrived.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(arrived.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(arrived[i][0], sent[i].playId.toStdString()) << "report " << i + 1;
        EXPECT_EQ(arrived[i][1], sent[i].trackId.toStdString());
        EXPECT_EQ(arrived[i][2], std::to_string(sent[i].totalPlayedSeconds));
    }
}

} // namespace
