// The playback controller on the real mpv engine (silent audio output) with real MP3s over
// https, inside a private D-Bus session where playerctl sees this player's now-playing
// information. ctest runs this file under dbus-run-session with VELMOR_PRIVATE_SESSION_BUS set.
#include "DownloadChain.h"
#include "FixtureServer.h"
#include "MediaGenerator.h"
#include "SpawnedProgram.h"
#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "cVelmorMusic.h"
#include "model/Item.h"
#include "platform/MoviePlayerController.h"
#include "platform/MpvModule.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace velmor;
using namespace velmor::test;

namespace {

// The directory is made at the first call and lives until the process exits, so all tests of this
// program share one profile and whatever an earlier test left in it.
QTemporaryDir &profileDir() {
    static QTemporaryDir dir;
    return dir;
}

// Remembers the order in which the controller started its items.
class StartLog : public PlayerControllerDelegate {
  public:
    // An item without an id is recorded as an empty string, so its start still counts.
    void playerControllerStartPlayTrack(const std::shared_ptr<Item> &item) override {
        started.push_back(item->itemId().value_or(QString()).toStdString());
    }
    std::vector<std::string> started;
};

class Playback : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qputenv("VELMOR_TOKEN_STORE", "file");
        Profile::setDirectory(profileDir().path());
        // This is a static setting, not one of a single player, so a test that changes it has to
        // put "null" back for the tests that follow.
        MoviePlayerController::setDefaultAudioOutput(QStringLiteral("null"));
        c_velmor_set_setting(C_VELMOR_CA_FILE, testCaFile().c_str());
    }

    void SetUp() override {
        // The skip returns before app and player exist. GoogleTest then leaves out the test body,
        // so the null player is not used.
        if (qEnvironmentVariableIsEmpty("VELMOR_PRIVATE_SESSION_BUS"))
            GTEST_SKIP() << "needs a private session bus (ctest: app_playback_in_private_session)";
        QString error;
        ASSERT_TRUE(MpvModule::shared().ensureLoaded(&error)) << error.toStdString();
        c_velmor_set_setting(C_VELMOR_API_BASE, server.baseUrl().c_str());
        // An empty radio keeps a queue that runs out at its own length. The test that wants more
        // tracks replaces this route.
        server.route("/rotor/station/user%3Aonyourwave/tracks",
                     jsonReply(R"({"result":{"sequence":[]}})"));
        server.route("/play-audio", jsonReply(R"({"result":"ok"})"));
        // The report test expects this account id in the report bodies and, afterwards, in the
        // settings.
        server.route("/account/status", jsonReply(R"({"result":{"account":{"uid":31337}}})"));
        // The service address and the routes are in place before the application is built. The
        // player pointer comes from app, so a test that replaces app has to fetch the pointer and
        // set the delegate again.
        app = std::make_unique<AppDelegate>();
        player = app->player();
        player->setDelegate(log);
    }

    // Serves track `id` as an MP3 of the given length through the download chain, and its
    // record for the full-size cover.
    void serveTrack(const std::string &id, double seconds, double frequencyHz) {
        serveDownloadChain(server, id, makeMp3({.seconds = seconds, .frequencyHz = frequencyHz}),
                           {.sign = "k3y", .ts = "42"});
        // The raw string is closed and reopened around the id: "q1" gives
        // {"result":[{"id":"q1"}]}, a record that names no cover.
        server.route("/tracks/" + id, jsonReply(R"({"result":[{"id":")" + id + R"("}]})"));
    }
    // No download address is set, so starting this item goes through the service. The Cyrillic
    // title and artist let the desktop test check that text beyond ASCII arrives intact over
    // D-Bus.
    std::shared_ptr<Item> track(const std::string &id) {
        auto item = Item::create();
        item->setItemId(QString::fromStdString(id));
        item->setToken(QStringLiteral("tok"));
        item->setTitle(QStringLiteral("Песня ") + QString::fromStdString(id));
        item->setSubtitle(QStringLiteral("Исполнитель"));
        item->setAlbumTitle(QStringLiteral("Album ") + QString::fromStdString(id));
        return item;
    }
    // Runs the tool to its end and returns its trimmed output. The player it asks is in this same
    // process, so the wait goes through waitFor() instead of blocking on the child.
    QString playerctl(const QStringList &arguments) {
        std::vector<std::string> words;
        for (const QString &argument : arguments)
            words.push_back(argument.toStdString());
        SpawnedProgram process("playerctl", words);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(process.started()) << process.error();
        EXPECT_TRUE(waitFor([&] { return !process.isRunning(); }));
        return QString::fromStdString(process.takeOutput()).trimmed();
    }

    // Members are destroyed in reverse order, so the application goes before the server it talks
    // to.
    FixtureServer server;
    std::unique_ptr<AppDelegate> app;
    PlayerController *player = nullptr;
    std::shared_ptr<StartLog> log = std::make_shared<StartLog>();
};

TEST_F(Playback, AQueueOfThreeTracksPlaysThroughInOrder) {
    for (const char *id : {"q1", "q2", "q3"}) {
        serveTrack(id, 1.2, 300 + 100 * id[1]);
        player->addToLast(track(id));
    }
    player->setCurrent(0);
    player->playCurrent({});
    // The queue plays out: the last track ends and the position stays on it.
    ASSERT_TRUE(waitFor(
        [&] {
            // The count rules out an Ended that belongs to q1 or q2. The three tracks hold 3.6
            // seconds of sound, well within the limit of 30 seconds.
            return log->started.size() == 3 &&
                   player->state() == MoviePlayerController::State::Ended;
        },
        30000))
        << "current " << player->current();
    // Gives a wrong fourth start or a move past the end time to show before the checks.
    settle(500);
    EXPECT_EQ(log->started, (std::vector<std::string>{"q1", "q2", "q3"}));
    EXPECT_EQ(player->current(), 2);
}

// The engine's own word for a sound output that cannot be opened (here: a sound server that is
// not there) reaches the controller as that, not as a track that failed.
TEST_F(Playback, WithoutASoundOutputNoTrackIsBlamedOrSkipped) {
    serveTrack("ns1", 2.0, 440);
    serveTrack("ns2", 2.0, 550);
    qputenv("PULSE_SERVER", "unix:/nonexistent/velmor-no-sound-server");
    MoviePlayerController::setDefaultAudioOutput(QStringLiteral("pulse"));
    // The player from SetUp() was built while the output was "null", so a new application is made
    // after the switch to "pulse".
    app = std::make_unique<AppDelegate>();
    player = app->player();
    player->setDelegate(log);
    bool noOutput = false;
    QObject::connect(player, &MoviePlayerController::audioOutputFailed, player,
                     [&] { noOutput = true; });
    auto first = track("ns1");
    player->addToLast(first);
    player->addToLast(track("ns2"));
    player->setCurrent(0);
    player->playCurrent({});
    // The result is kept and asserted later: a fatal assertion here would leave the test before
    // the output setting and PULSE_SERVER are put back, and later tests would inherit both.
    const bool said = waitFor([&] { return noOutput; }, 10000);
    MoviePlayerController::setDefaultAudioOutput(QStringLiteral("null"));
    qunsetenv("PULSE_SERVER");
    ASSERT_TRUE(said);
    settle(500);
    EXPECT_FALSE(player->hasFailedToLoad(first));
    EXPECT_EQ(player->current(), 0);
    // ns1 counts as started although it never sounded. The absence of ns2 shows that nothing was
    // skipped.
    EXPECT_EQ(log->started, (std::vector<std::string>{"ns1"}));
}

// Regression: the desktop's Next (which does not look at CanGoNext) on the last track moved the
// position past the end of the queue.
TEST_F(Playback, TheDesktopsNextOnTheLastTrackKeepsItPlaying) {
    ASSERT_TRUE(app->startNowPlayingService());
    for (const char *id : {"l1", "l2"}) {
        // Eight seconds keep l2 from ending on its own while the effect of Next is watched.
        serveTrack(id, 8.0, 440);
        player->addToLast(track(id));
    }
    player->setCurrent(1);
    player->playCurrent({});
    ASSERT_TRUE(waitFor(
        [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePlaying; }));
    // Polls until the bus answers with a title. From then on playerctl reaches the player, so the
    // commands below are not sent too early.
    ASSERT_TRUE(waitFor([&] {
        return !playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}).isEmpty();
    }));
    playerctl({QStringLiteral("next")});
    // The second press would act on a position that the first had wrongly moved.
    playerctl({QStringLiteral("next")});
    settle(1000);
    EXPECT_EQ(player->current(), 1);
    // A single entry also shows that l2 was not started over.
    EXPECT_EQ(log->started, (std::vector<std::string>{"l2"}));
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePlaying);
}

// The queue runs out, the personal radio refills it, and the music goes on: its first track
// does not load (the service has no address for it), so the second plays.
TEST_F(Playback, AfterTheLastTrackTheRadiosTracksPlayOnPastOneThatDoesNotLoad) {
    serveTrack("solo", 1.2, 330);
    serveTrack("w2", 8.0, 660);
    server.route("/tracks/w1/download-info", jsonReply(R"({"error":"not found"})"));
    // Replaces the empty reply from SetUp() before the only queued track can end and the radio is
    // asked.
    server.route("/rotor/station/user%3Aonyourwave/tracks",
                 jsonReply(R"({"result":{"sequence":[{"track":{"id":"w1","title":"W1"}},
                                                    {"track":{"id":"w2","title":"W2"}}]}})"));
    player->addToLast(track("solo"));
    player->setCurrent(0);
    player->playCurrent({});
    // w1 never reaches the delegate, so the second start is that of w2.
    ASSERT_TRUE(waitFor([&] { return log->started.size() == 2; }, 30000))
        << "started " << log->started.size();
    EXPECT_EQ(log->started, (std::vector<std::string>{"solo", "w2"}));
    // solo, w1 and w2. The size is asserted because row 1 is read next.
    ASSERT_EQ(player->playlist().size(), 3u);
    EXPECT_TRUE(player->hasFailedToLoad(player->playlist()[1]));
    EXPECT_EQ(player->current(), 2);
    ASSERT_TRUE(waitFor(
        [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePlaying; }));
}

TEST_F(Playback, NextWhileATrackPlaysMovesExactlyOnePlace) {
    for (const char *id : {"n1", "n2", "n3"}) {
        serveTrack(id, 8.0, 440);
        player->addToLast(track(id));
    }
    player->setCurrent(0);
    player->playCurrent({});
    ASSERT_TRUE(waitFor(
        [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePlaying; }));
    player->next();
    ASSERT_TRUE(waitFor([&] { return log->started.size() == 2; }));
    ASSERT_TRUE(waitFor(
        [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePlaying; }));
    settle(1500); // a finish for the replaced track would have moved the queue again by now
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(log->started, (std::vector<std::string>{"n1", "n2"}));
}

TEST_F(Playback, ATrackOfTwentyFiveSecondsIsReportedTwiceAndShownOnTheDesktop) {
    ASSERT_TRUE(app->startNowPlayingService());
    // With 0 stored, the controller has no account id and asks /account/status for it. The last
    // check finds the answer stored.
    UserDefaults::standard().setInteger(0, QStringLiteral("uid"));
    serveTrack("long25", 25.0, 523.25);
    player->addToLast(track("long25"));
    player->setCurrent(0);
    player->playCurrent({});
    ASSERT_TRUE(waitFor(
        [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePlaying; }));

    ASSERT_TRUE(waitFor([&] {
        return !playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}).isEmpty();
    }));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
              QStringLiteral("Песня long25"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:artist")}),
              QStringLiteral("Исполнитель"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:album")}),
              QStringLiteral("Album long25"));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));

    // Filters the requests anew on each call, so a later call includes reports that arrived in
    // between.
    auto reports = [&] {
        std::vector<RecordedRequest> found;
        for (const auto &r : server.requests())
            if (r.path() == "/play-audio")
                found.push_back(r);
        return found;
    };
    // The controller's timer runs every ten seconds, so a track of 25 seconds is reported at about
    // 10 and 20 seconds. The limit of 30 seconds leaves room for both.
    ASSERT_TRUE(waitFor([&] { return reports().size() >= 2; }, 30000));
    const std::regex body("from=cVelmorMusic&uid=31337&track-id=long25&play-id=([-0-9a-f]{36})"
                          "&track-length-seconds=(\\d+)&total-played-seconds=(\\d+)&client-now=[^&]"
                          "+&timestamp=[^&]+");
    std::set<std::string> playIds;
    for (const auto &r : reports()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(r.body, match, body)) << r.body;
        playIds.insert(match[1]);
        // The length of the encoded file may differ slightly from the 25 seconds asked for, so one
        // second either way is accepted.
        EXPECT_NEAR(std::stoi(match[2]), 25, 1);
        EXPECT_LE(std::stoi(match[3]), 26);
    }
    // As many distinct ids as reports means that no play id was used twice.
    EXPECT_EQ(playIds.size(), reports().size());
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("uid")), 31337);
}

} // namespace
