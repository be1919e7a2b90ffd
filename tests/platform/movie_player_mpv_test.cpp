// MoviePlayerController on the real mpv engine (silent audio output), playing generated MP3s
// from the HTTPS fixture and from files.
#include "FixtureServer.h"
#include "MediaGenerator.h"
#include "SpawnedProgram.h"
#include "WaitFor.h"
#include "platform/MoviePlayerController.h"
#include "platform/MpvModule.h"

#include <cVelmorSettings.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <thread>

using namespace velmor;
using velmor::test::FixtureServer;
using velmor::test::settle;
using velmor::test::waitFor;

namespace {

// The bytes are copied into the reply, so a route keeps its own body and doesn't depend on the
// string it was made from. The status is left at the default of CannedReply.
test::CannedReply mp3Reply(const std::string &bytes) {
    test::CannedReply reply;
    reply.body = bytes;
    reply.headers = {{"Content-Type", "audio/mpeg"}};
    return reply;
}

// A plain TCP listener on loopback that counts the connections made to it and closes them
// unanswered: where a redirect to plain http would lead.
class PlainListener {
  public:
    // Binds with port 0, so the system picks a free port, and getsockname() reads back which one.
    // If a step fails, the constructor returns with the port still 0 and no thread running, so a
    // test must check port() before it relies on the count.
    PlainListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            // The poll gives up after 50 ms so that the loop looks at m_stopping again. A blocking
            // accept would leave the destructor waiting in join() for a connection that may never
            // come.
            while (!m_stopping) {
                pollfd waiting{m_fd, POLLIN, 0};
                if (::poll(&waiting, 1, 50) <= 0)
                    continue;
                int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    ++m_connections;
                    ::close(connection);
                }
            }
        });
    }
    // The order matters: raise the flag, join the thread, then close the socket. Closing it first
    // would leave the thread polling a descriptor that is gone, or that the process has since
    // reused for something else. After a failed constructor there is no thread to join, but the
    // socket may still be open.
    ~PlainListener() {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

  private:
    int m_fd = -1;
    int m_port = 0;
    // The flag and the count are atomic because the listening thread and the test's thread both
    // use them. The descriptor and the port need no such care: they are set before the thread
    // starts, and the descriptor is closed after it is joined.
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// Encodes the two MP3s once for the suite, while googletest builds a new fixture object for each
// test, so server, player and recorded finishes start fresh. Tests start an item with playUrl(),
// then wait on the player's state or on m_finishes, which the playbackDidFinish signal fills.
class MpvPlayer : public ::testing::Test {
  protected:
    // The audio output and the CA file are process-wide settings. They are made here because
    // m_player is a fixture member, constructed before SetUp() runs; SetUp() would be too late for
    // anything the player reads at construction.
    static void SetUpTestSuite() {
        MoviePlayerController::setDefaultAudioOutput(QStringLiteral("null"));
        ASSERT_EQ(c_velmor_set_setting(C_VELMOR_CA_FILE, test::testCaFile().c_str()), 0);
        s_shortMp3 = new std::string(makeMp3(ToneSpec{.seconds = 1.0}));
        s_longMp3 = new std::string(makeMp3(ToneSpec{.seconds = 6.0, .frequencyHz = 660}));
    }
    static void TearDownTestSuite() {
        delete s_shortMp3;
        delete s_longMp3;
    }

    void SetUp() override {
        QString error;
        ASSERT_TRUE(MpvModule::shared().ensureLoaded(&error)) << error.toStdString();
        m_server.route("/short.mp3", mp3Reply(*s_shortMp3));
        m_server.route("/long.mp3", mp3Reply(*s_longMp3));
        // Finishes are kept in order of arrival and not merged, so a test can tell one finish from
        // two and check the reason of each.
        QObject::connect(&m_player, &MoviePlayerController::playbackDidFinish, &m_player,
                         [this](int reason) { m_finishes.push_back(reason); });
    }

    QUrl address(const char *path) const {
        return QUrl(QString::fromStdString(m_server.baseUrl() + path));
    }

    void playUrl(const QUrl &url) {
        m_player.setContentUrl(url);
        m_player.prepareToPlay();
        m_player.play();
    }
    // Polls the current state, so it also succeeds at once if the player is already in that state;
    // it does not prove that a change took place.
    bool waitForState(MoviePlayerController::State state, int timeoutMs = 10000) {
        return waitFor([&] { return m_player.state() == state; }, timeoutMs);
    }
    // Returns as soon as enough finishes have come and does not notice extra ones. Tests that care
    // about the exact number settle for a moment afterwards and then compare the whole vector.
    bool waitForFinishes(size_t count, int timeoutMs = 10000) {
        return waitFor([&] { return m_finishes.size() >= count; }, timeoutMs);
    }

    static std::string *s_shortMp3;
    static std::string *s_longMp3;
    // Declared before the player, so it is destroyed after it: the server is still there while the
    // player shuts down.
    FixtureServer m_server;
    MoviePlayerController m_player;
    std::vector<int> m_finishes;
};
std::string *MpvPlayer::s_shortMp3 = nullptr;
std::string *MpvPlayer::s_longMp3 = nullptr;

TEST_F(MpvPlayer, HttpsContentPlaysToItsEndAndFinishesWithReasonEnded) {
    playUrl(address("/short.mp3"));
    ASSERT_TRUE(waitForState(MoviePlayerController::State::Playing));
    EXPECT_EQ(m_player.playbackState(), MoviePlayerController::PlaybackStatePlaying);
    EXPECT_EQ(m_player.currentPlaybackRate(), 1.0);
    EXPECT_NEAR(m_player.duration(), 1.0, 0.1);
    // The engine reports what its cache holds a moment after it starts playing.
    EXPECT_TRUE(waitFor([&] { return m_player.playableDuration() > 0.0; }, 5000));
    EXPECT_LE(m_player.playableDuration(), m_player.duration());

    ASSERT_TRUE(waitForFinishes(1));
    // Leaves time for a wrong second finish to arrive; without the pause, the comparison with a
    // one-element vector could pass before a duplicate is reported.
    settle(300);
    EXPECT_EQ(m_finishes, std::vector<int>{MoviePlayerController::FinishReasonPlaybackEnded});
    EXPECT_EQ(m_player.state(), MoviePlayerController::State::Ended);
    EXPECT_EQ(m_player.currentPlaybackRate(), 0.0);
}

TEST_F(MpvPlayer, PlayableDurationReachesTheDurationOnceTheWholeFileIsRead) {
    playUrl(address("/long.mp3"));
    ASSERT_TRUE(waitForState(MoviePlayerController::State::Playing));
    ASSERT_NEAR(m_player.duration(), 6.0, 0.1);
    // 6 s of 128 kbit/s is 96 KB from loopback: read ahead in well under the playing time.
    EXPECT_TRUE(
        waitFor([&] { return m_player.playableDuration() >= m_player.duration() - 0.05; }, 4000))
        << "playable " << m_player.playableDuration() << " of " << m_player.duration();
    // The wait above is limited to 4 s of a 6 s item. Still playing, with no finish, shows that
    // the playable duration got there by reading ahead and not by playback reaching the end.
    EXPECT_EQ(m_player.state(), MoviePlayerController::State::Playing);
    EXPECT_TRUE(m_finishes.empty());
}

TEST_F(MpvPlayer, UnplayableContentFinishesOnceWithReasonError) {
    FixtureServer untrusted(FixtureServer::Trust::Untrusted);
    untrusted.route("/short.mp3", mp3Reply(*s_shortMp3));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // One player goes through all the cases in turn, so each also checks that the failure before
    // it left the player usable. The http case points at the port of the running HTTPS server, so
    // it does not fail for want of a listener.
    const struct {
        const char *what;
        QUrl url;
    } cases[] = {
        {"certificate the player does not trust",
         QUrl(QString::fromStdString(untrusted.baseUrl() + "/short.mp3"))},
        {"404", address("/missing.mp3")},
        {"missing file", QUrl::fromLocalFile(folder.filePath(QStringLiteral("none.mp3")))},
        {"scheme other than https or file",
         QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(m_server.port()) +
                                     "/short.mp3"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before the new item starts, so that waitForFinishes(1) can't be met by the
        // finish of the case before.
        m_finishes.clear();
        playUrl(c.url);
        ASSERT_TRUE(waitForFinishes(1));
        settle(200);
        EXPECT_EQ(m_finishes, std::vector<int>{MoviePlayerController::FinishReasonPlaybackError});
        EXPECT_EQ(m_player.state(), MoviePlayerController::State::Ended);
        EXPECT_EQ(m_player.duration(), 0.0);
    }
    // The refused certificate was refused by the player, not by a fault of the server.
    playUrl(address("/short.mp3"));
    ASSERT_TRUE(waitForState(MoviePlayerController::State::Playing));
}

// The engine used to follow a redirect from https to plain http: only the content address was
// checked, not where it led.
TEST_F(MpvPlayer, ARedirectToPlainHttpPlaysNothingAndFinishesWithReasonError) {
    PlainListener plain;
    // With port 0 the listener would not be running, and the check for zero connections below
    // would pass without proving anything.
    ASSERT_GT(plain.port(), 0);
    const std::string plainAddress =
        "http://127.0.0.1:" + std::to_string(plain.port()) + "/short.mp3";
    test::CannedReply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", plainAddress}};
    m_server.route("/moved.mp3", redirect);
    test::CannedReply playlist;
    // The second way to plain http: the list itself comes over https, and its one entry names the
    // plain address. No redirect is involved, so a check on redirects alone would not stop it.
    playlist.body = "#EXTM3U\n" + plainAddress + "\n";
    playlist.headers = {{"Content-Type", "audio/x-mpegurl"}};
    m_server.route("/list.m3u", playlist);

    for (const char *path : {"/moved.mp3", "/list.m3u"}) {
        SCOPED_TRACE(path);
        m_finishes.clear();
        m_server.clearRequests();
        playUrl(address(path));
        ASSERT_TRUE(waitForFinishes(1));
        settle(300);
        EXPECT_EQ(m_finishes, std::vector<int>{MoviePlayerController::FinishReasonPlaybackError});
        EXPECT_EQ(m_player.state(), MoviePlayerController::State::Ended);
        EXPECT_EQ(m_player.duration(), 0.0);
        // The listener's count is not reset between the two paths, so it must stay 0 over the
        // whole test. The server's requests are cleared for each path, and exactly one shows that
        // the https address was asked for and not tried again.
        EXPECT_EQ(plain.connections(), 0) << "the player went to the plain http address";
        EXPECT_EQ(m_server.requestCount(), 1u);
    }
}

TEST_F(MpvPlayer, StopFinishesOnceWithReasonEnded) {
    playUrl(address("/long.mp3"));
    ASSERT_TRUE(waitForState(MoviePlayerController::State::Playing));
    m_player.stop();
    // The state changes within stop() itself, so it is checked without waiting, while the finish
    // is waited for. The later check shows that the finish does not turn Stopped into Ended, as it
    // does when an item plays out.
    EXPECT_EQ(m_player.state(), MoviePlayerController::State::Stopped);
    EXPECT_EQ(m_player.currentPlaybackRate(), 0.0);
    ASSERT_TRUE(waitForFinishes(1));
    settle(300);
    EXPECT_EQ(m_finishes, std::vector<int>{MoviePlayerController::FinishReasonPlaybackEnded});
    EXPECT_EQ(m_player.state(), MoviePlayerController::State::Stopped);
}

// The engine ends a replaced entry with the same reason as a stop; reporting it would make the
// queue above move on a second time and skip a track.
TEST_F(MpvPlayer, NewContentWhilePlayingPostsNoFinishForTheReplacedItem) {
    playUrl(address("/long.mp3"));
    ASSERT_TRUE(waitForState(MoviePlayerController::State::Playing));
    ASSERT_TRUE(waitFor([&] { return m_player.currentPlaybackTime() > 0.2; }));

    playUrl(address("/short.mp3"));
    ASSERT_TRUE(waitForState(MoviePlayerController::State::Playing));
    // The durations tell the items apart: about 1 s for the short one against 6 s for the long one
    // it replaced.
    EXPECT_NEAR(m_player.duration(), 1.0, 0.1) << "the second item is the one playing";
    EXPECT_TRUE(m_finishes.empty());

    ASSERT_TRUE(waitForFinishes(1));
    settle(300);
    EXPECT_EQ(m_finishes, std::vector<int>{MoviePlayerController::FinishReasonPlaybackEnded});
}

TEST_F(MpvPlayer, PauseHoldsThePositionAndPlayResumes) {
    playUrl(address("/long.mp3"));
    ASSERT_TRUE(waitFor([&] { return m_player.currentPlaybackTime() > 0.3; }));
    m_player.pause();
    EXPECT_EQ(m_player.playbackState(), MoviePlayerController::PlaybackStatePaused);
    EXPECT_EQ(m_player.currentPlaybackRate(), 0.0);
    // Lets the position come to rest before it is sampled. Over the next 400 ms a player still
    // running would move on by about 0.4 s, far beyond the 0.05 s allowed.
    settle(150);
    const double heldAt = m_player.currentPlaybackTime();
    settle(400);
    EXPECT_NEAR(m_player.currentPlaybackTime(), heldAt, 0.05);

    m_player.setCurrentPlaybackTime(4.0);
    // Paused, the engine shows the frame it landed on, a little before the exact position.
    EXPECT_TRUE(waitFor([&] { return m_player.currentPlaybackTime() >= 3.5; }, 3000))
        << m_player.currentPlaybackTime();
    m_player.play();
    EXPECT_EQ(m_player.playbackState(), MoviePlayerController::PlaybackStatePlaying);
    // The item lasts 6 s and the seek went to 4 s, so the end is near. Had play() resumed from the
    // pause near 0.3 s, more than 5 s would remain and this wait would run out.
    ASSERT_TRUE(waitForFinishes(1, 5000)) << "about 2 s were left after the seek";
    EXPECT_EQ(m_finishes, std::vector<int>{MoviePlayerController::FinishReasonPlaybackEnded});
}

TEST_F(MpvPlayer, FileContentPlaysAndCanBePlayedAgainAfterItEnded) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The Cyrillic name checks that a path outside ASCII reaches the engine intact.
    QFile file(folder.filePath(QStringLiteral("трек.mp3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(s_shortMp3->data(), static_cast<qint64>(s_shortMp3->size()));
    file.close();

    playUrl(QUrl::fromLocalFile(file.fileName()));
    ASSERT_TRUE(waitForFinishes(1));
    EXPECT_EQ(m_player.state(), MoviePlayerController::State::Ended);
    // No new address is set: play() alone must start the ended item over. The finishes are not
    // cleared in between, so the second run is awaited as a count of 2.
    m_player.play();
    ASSERT_TRUE(waitForState(MoviePlayerController::State::Playing));
    ASSERT_TRUE(waitForFinishes(2));
    EXPECT_EQ(m_finishes, (std::vector<int>{0, 0}));
}

// A numeric locale with a decimal comma, as QApplication takes from a Russian desktop. The
// locale is generated into a temporary folder when the system has none installed.
class CommaLocale {
  public:
    // Tries the installed locales first and runs localedef only if none of them gives a comma. It
    // reports failure through active() and why() instead of failing the test, so the caller can
    // skip.
    CommaLocale() {
        // A null name only queries the locale. The result is copied at once because later
        // setlocale() calls may overwrite the string it points to.
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        for (const char *name : {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
            if (use(name))
                return;
        }
        if (!m_folder.isValid())
            return;
        int exitCode = -1;
        std::string errors;
        velmor::test::runProgram("localedef",
                                 {"-i", "ru_RU", "-f", "UTF-8",
                                  m_folder.filePath(QStringLiteral("ru_RU.UTF-8")).toStdString()},
                                 60000, &exitCode, &errors);
        if (exitCode != 0) {
            m_why = "no comma locale installed, and localedef failed: " + errors;
            return;
        }
        // glibc looks for locales in the folder LOCPATH names, so it has to be set before use()
        // asks for the generated one.
        qputenv("LOCPATH", QFile::encodeName(m_folder.path()));
        if (!use("ru_RU.UTF-8"))
            m_why = "the generated ru_RU.UTF-8 locale does not load";
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        qunsetenv("LOCPATH");
    }
    bool active() const { return !m_name.empty(); }
    const std::string &why() const { return m_why; }

  private:
    // A locale that loads is not enough: its decimal point must really be a comma, or the test
    // would pass without testing anything. m_name is set only on success, and active() relies on
    // that.
    bool use(const char *name) {
        if (!std::setlocale(LC_NUMERIC, name) ||
            std::strcmp(std::localeconv()->decimal_point, ",") != 0)
            return false;
        m_name = name;
        return true;
    }
    std::string m_previous;
    std::string m_name;
    std::string m_why = "no comma locale";
    QTemporaryDir m_folder;
};

TEST_F(MpvPlayer, PlaysUnderALocaleWithADecimalComma) {
    // Declared before the player, so the comma locale is in force when the player is created and
    // is put back only after the player is gone.
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << comma.why();
    // A new player starts a new engine, under the comma locale.
    MoviePlayerController player;
    std::vector<int> finishes;
    QObject::connect(&player, &MoviePlayerController::playbackDidFinish, &player,
                     [&](int reason) { finishes.push_back(reason); });
    player.setContentUrl(address("/short.mp3"));
    player.play();
    // libmpv refuses to create an engine while LC_NUMERIC is not "C", so reaching Playing shows
    // that the controller copes with the comma locale.
    ASSERT_TRUE(waitFor([&] { return player.state() == MoviePlayerController::State::Playing; }));
    EXPECT_NEAR(player.duration(), 1.0, 0.1);
    ASSERT_TRUE(waitFor([&] { return !finishes.empty(); }));
    EXPECT_EQ(finishes, std::vector<int>{MoviePlayerController::FinishReasonPlaybackEnded});
}

} // namespace

namespace {

// The engine lands a seek while playing and while paused, and says so once for each.
TEST_F(MpvPlayer, SeekedComesOncePerSeekWhilePlayingAndPaused) {
    std::vector<double> seeked;
    QObject::connect(&m_player, &MoviePlayerController::seeked, &m_player,
                     [&](double s) { seeked.push_back(s); });
    m_player.setVolume(0.5); // the engine takes it at creation; no sound either way
    playUrl(address("/long.mp3"));
    ASSERT_TRUE(waitFor([&] { return m_player.currentPlaybackTime() > 0.2; }));
    EXPECT_TRUE(seeked.empty()) << "the start is no seek";

    m_player.setCurrentPlaybackTime(3.0);
    ASSERT_TRUE(waitFor([&] { return !seeked.empty(); }, 5000));
    // The signal carries the position where the engine landed, which may differ a little from the
    // one asked for, hence the half second allowed.
    EXPECT_NEAR(seeked[0], 3.0, 0.5);
    EXPECT_EQ(m_player.playbackState(), MoviePlayerController::PlaybackStatePlaying);

    m_player.pause();
    m_player.setCurrentPlaybackTime(1.0);
    // The vector still holds the first seek, so the second makes two. The count is checked again
    // after a pause to catch a repeated signal for the same seek.
    ASSERT_TRUE(waitFor([&] { return seeked.size() == 2; }, 5000));
    settle(200);
    EXPECT_EQ(seeked.size(), 2u);
    EXPECT_NEAR(seeked[1], 1.0, 0.5);
    EXPECT_NEAR(m_player.currentPlaybackTime(), seeked[1], 0.05) << "held where it landed";
    EXPECT_EQ(m_player.playbackState(), MoviePlayerController::PlaybackStatePaused);
}

} // namespace
