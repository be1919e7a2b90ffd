// The player on the session bus, seen and driven by playerctl, inside a private bus session
// (ctest runs this file under dbus-run-session with VELMOR_PRIVATE_SESSION_BUS set).
#include "ScriptedPlayerBackend.h"
#include "SpawnedProgram.h"
#include "WaitFor.h"
#include "platform/MoviePlayerController.h"
#include "platform/MprisService.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/RemoteControl.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmor;
using velmor::test::settle;
using velmor::test::waitFor;

namespace {

// Runs a real MprisService in the test process and drives it with playerctl child processes.
// Control flows in from the bus to m_remote, whose handler fills m_events. State flows out from
// m_center through the service to what playerctl prints. The service is built afresh for each
// test, so its bus name and its state do not carry over on purpose from one test to the next.
class Mpris : public ::testing::Test {
  protected:
    // Skips the test when the variable is missing, so a plain run does not put the player on the
    // user's own session bus. Both the skip and the failed ASSERT only leave this function, so a
    // derived SetUp has to check for them itself.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VELMOR_PRIVATE_SESSION_BUS"))
            GTEST_SKIP()
                << "needs a private session bus (ctest: platform_mpris_in_private_session)";
        // The handler is set before the service starts, so no command from the bus can arrive
        // without being recorded.
        m_remote.setHandler([this](const RemoteControlEvent &event) { m_events.push_back(event); });
        QString error;
        ASSERT_TRUE(m_service.start(&error)) << error.toStdString();
        // playerctl names a player by what follows the common prefix:
        // org.mpris.MediaPlayer2.velmor becomes velmor.
        m_player = m_service.busName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    }

    // Runs playerctl against this player while the event loop answers its calls.
    QString playerctl(QStringList arguments) {
        return run(QStringList{QStringLiteral("--player=") + m_player} + arguments);
    }
    // The id comes back inside single quotes, because playerctl prints an object path that way. A
    // caller that needs the bare path has to strip them.
    QString trackId() {
        return playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                          QStringLiteral("{{mpris:trackid}}")});
    }
    // Starts playerctl and polls for its end instead of blocking on it: the service it talks to
    // lives in this same process, and a blocked thread could not answer, so both sides would hang.
    // The checks are EXPECT and not ASSERT because gtest's fatal assertions can only be used in
    // functions returning void. After a failure the caller therefore still gets whatever was
    // printed.
    QString run(const QStringList &arguments) {
        velmor::test::SpawnedProgram process("playerctl", words(arguments));
        EXPECT_TRUE(process.started()) << process.error();
        EXPECT_TRUE(waitFor([&] { return !process.isRunning(); })) << "playerctl hangs";
        EXPECT_EQ(process.exitCode(), 0) << process.takeErrors();
        // The trim drops the newline that ends playerctl's output, so results can be compared with
        // plain strings.
        return QString::fromStdString(process.takeOutput()).trimmed();
    }
    static std::vector<std::string> words(const QStringList &arguments) {
        std::vector<std::string> words;
        for (const QString &argument : arguments)
            words.push_back(argument.toStdString());
        return words;
    }

    NowPlayingInfoCenter m_center;
    RemoteControl m_remote;
    // Built from references to m_center and m_remote, so it must be declared after them: members
    // are destroyed in reverse order, and the service then goes before what it refers to.
    MprisService m_service{m_center, m_remote};
    // The name passed to --player. A test may point it at another instance to redirect the
    // playerctl() helper.
    QString m_player;
    std::vector<RemoteControlEvent> m_events;
};

TEST_F(Mpris, MetadataShowsTitleArtistAlbumAndCoverOfTheLastInfoSet) {
    m_center.setNowPlayingInfo(QStringLiteral("Звезда"), QStringLiteral("Кино"),
                               QStringLiteral("Группа крови"));
    const QString format =
        QStringLiteral("{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:artUrl}}");
    // Nothing follows the last bar because no cover was given, so the art URL formats as empty
    // text.
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), format}),
              QStringLiteral("Звезда|Кино|Группа крови|"));
    const QString firstTrack = trackId();
    // playerctl prints an object path quoted and a string bare: the quotes show the type.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^'/org/mpris/MediaPlayer2/velmor/track/[0-9]+'$"))
            .match(firstTrack)
            .hasMatch())
        << firstTrack.toStdString();

    // The same item with its cover keeps its track id; a cover path with spaces becomes a file URL.
    m_center.setNowPlayingInfo(QStringLiteral("Звезда"), QStringLiteral("Кино"),
                               QStringLiteral("Группа крови"),
                               QDir::temp().filePath(QStringLiteral("velmor cache/images/42")));
    // The space in the path must arrive percent-encoded, as "velmor%20cache", since the property
    // holds a URL and not a file path.
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), format}),
              QStringLiteral("Звезда|Кино|Группа крови|file://") + QDir::tempPath() +
                  QStringLiteral("/velmor%20cache/images/42"));
    EXPECT_EQ(trackId(), firstTrack);

    // An item without a title still shows its artist and album, under a new track id.
    m_center.setNowPlayingInfo(QString(), QStringLiteral("Artist"), QStringLiteral("Album"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), format}),
              QStringLiteral("|Artist|Album|"));
    EXPECT_NE(trackId(), firstTrack);
}

// Sends each playerctl command and checks that exactly one event with the matching subtype comes
// out, so a play-pause, for example, must arrive as 103 and not be turned into 100 or 101.
TEST_F(Mpris, TransportCommandsArriveAsRemoteControlEvents) {
    // The desktop sends Next and Previous only while the queue has somewhere to go.
    m_center.setQueueNavigation(true, true);
    const struct {
        const char *command;
        int subtype;
    } cases[] = {
        {"play", 100},       {"pause", 101}, {"stop", 102},
        {"play-pause", 103}, {"next", 104},  {"previous", 105},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // Without this the event of the previous command would satisfy the wait below at once.
        m_events.clear();
        playerctl({QString::fromLatin1(c.command)});
        ASSERT_TRUE(waitFor([&] { return !m_events.empty(); }, 5000));
        // The wait ends at the first event. This extra time gives a duplicate the chance to show
        // up before the count is checked.
        settle(50);
        ASSERT_EQ(m_events.size(), 1u);
        EXPECT_EQ(m_events[0].type, RemoteControlEvent::TypeRemoteControl);
        EXPECT_EQ(m_events[0].subtype, c.subtype);
    }
}

TEST_F(Mpris, StatusAndLengthFollowThePlayerAndChangesAreSignalled) {
    // A borrowed pointer: the factory below sets it when the controller asks for a backend, and
    // the controller's side owns the object. It is usable only after that has happened.
    velmor::test::ScriptedPlayerBackend *engine = nullptr;
    MoviePlayerController player([&](QString *) {
        auto backend = std::make_unique<velmor::test::ScriptedPlayerBackend>();
        engine = backend.get();
        return backend;
    });
    m_center.followPlayer(&player);
    m_center.setNowPlayingInfo(QStringLiteral("Title"), QStringLiteral("Artist"),
                               QStringLiteral("Album"));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

    // playerctl --follow prints the status whenever PropertiesChanged carries a new one.
    velmor::test::SpawnedProgram follow(
        "playerctl", words({QStringLiteral("--player=") + m_player, QStringLiteral("--follow"),
                            QStringLiteral("status")}));
    ASSERT_TRUE(follow.started()) << follow.error();
    QStringList seen;
    // Gathers the follower's output into seen over all calls, since reading the output takes it
    // away. A status counts as found even if it was printed during an earlier call, so each status
    // waited for here is a different one.
    auto followed = [&](const QString &status) {
        return waitFor([&] {
            seen += QString::fromStdString(follow.takeOutput())
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return seen.contains(status);
        });
    };
    // The first line printed shows that the follower is up and has read the initial state.
    // Starting playback before that could let the change to Playing pass unobserved.
    ASSERT_TRUE(followed(QStringLiteral("Stopped"))) << seen.join(QLatin1Char(',')).toStdString();

    player.setContentUrl(QUrl(QStringLiteral("https://media.example/1.mp3")));
    player.play();
    // The scripted engine reports an item 215.9 seconds long, which the length check at the end
    // relies on.
    engine->open(215.9);
    EXPECT_TRUE(followed(QStringLiteral("Playing"))) << seen.join(QLatin1Char(',')).toStdString();
    player.pause();
    EXPECT_TRUE(followed(QStringLiteral("Paused"))) << seen.join(QLatin1Char(',')).toStdString();
    // With --follow playerctl keeps running until it is stopped, so it cannot be waited for as
    // run() does.
    follow.kill();

    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    // MPRIS gives lengths in microseconds: 215.9 s × 1,000,000 = 215900000.
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:length")}),
              QStringLiteral("215900000"));
}

// Two services in one process: the first holds the plain name, the second falls back to a name
// ending in the process id, and each answers with its own metadata.
TEST_F(Mpris, ASecondInstanceTakesANameOfItsOwn) {
    // A bus name belongs to a connection, so the second service needs one of its own. On the
    // shared connection the plain name would already be its own and there would be no clash to
    // resolve.
    QDBusConnection second =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    NowPlayingInfoCenter otherCenter;
    RemoteControl otherRemote;
    MprisService other(otherCenter, otherRemote, second);
    QString error;
    ASSERT_TRUE(other.start(&error)) << error.toStdString();
    EXPECT_EQ(m_service.busName(), QStringLiteral("org.mpris.MediaPlayer2.velmor"));
    EXPECT_EQ(other.busName(), QStringLiteral("org.mpris.MediaPlayer2.velmor.instance%1")
                                   .arg(QCoreApplication::applicationPid()));
    otherCenter.setNowPlayingInfo(QStringLiteral("Other"), QString(), QString());
    // From here playerctl() addresses the second instance. Its title, Other, was given to
    // otherCenter only, which proves the answer does not come from the first.
    m_player = other.busName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
              QStringLiteral("Other"));
    // The list is compared whole, order included, which works because the private bus carries no
    // other players.
    EXPECT_EQ(run({QStringLiteral("--list-all")}).split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("velmor"), m_player}));
}

TEST_F(Mpris, RootInterfaceNamesThePlayer) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service.busName(), MprisService::kObjectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    // GetAll takes the name of the interface whose properties are wanted.
    call << MprisService::kRootInterface;
    // BlockWithGui keeps the event loop running during the wait, so this thread can still serve
    // the player while it is also the caller. The call gives up after 5000 ms and then yields an
    // error message, which the next line reports.
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The map arrives as a packed D-Bus argument inside a QVariant, so it is unpacked with
    // qdbus_cast. With no arguments, value(0) gives an invalid QVariant instead of reading out of
    // range.
    const QVariantMap root = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    EXPECT_EQ(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Velmor"));
    EXPECT_EQ(root.value(QStringLiteral("DesktopEntry")).toString(), QStringLiteral("velmor"));
    EXPECT_TRUE(root.value(QStringLiteral("CanRaise")).toBool());
    EXPECT_TRUE(root.value(QStringLiteral("CanQuit")).toBool());
    EXPECT_FALSE(root.value(QStringLiteral("HasTrackList")).toBool());
}

// Listens on a connection of its own, as a desktop does: what the player signals goes over the
// bus.
class BusWatcher : public QObject {
    Q_OBJECT

  public:
    // Subscribes to both signals of one player. The connection name is fixed, and connectToBus
    // returns the existing connection for a name in use, so only one watcher should live at a
    // time.
    explicit BusWatcher(const QString &busName)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("watcher"))) {
        // The slot's parameter type has to match the signal's signature: Seeked carries one 64-bit
        // integer, hence qlonglong.
        m_bus.connect(busName, MprisService::kObjectPath, MprisService::kPlayerInterface,
                      QStringLiteral("Seeked"), this, SLOT(onSeeked(qlonglong)));
        m_bus.connect(busName, MprisService::kObjectPath,
                      QStringLiteral("org.freedesktop.DBus.Properties"),
                      QStringLiteral("PropertiesChanged"), this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    // Frees the name, so that the next test's watcher opens a new connection.
    ~BusWatcher() override { QDBusConnection::disconnectFromBus(QStringLiteral("watcher")); }

    // Positions in microseconds, in order of arrival. Tests count them from the start of the
    // watcher.
    std::vector<qlonglong> seeked;
    QVariantMap changed; // every property named in PropertiesChanged, last value

  public slots:
    void onSeeked(qlonglong microseconds) { seeked.push_back(microseconds); }
    // Merges into changed instead of replacing it, because a signal may name just some of the
    // properties. The interface name and the list of invalidated properties are ignored.
    void onPropertiesChanged(const QString &, const QVariantMap &properties, const QStringList &) {
        for (auto it = properties.begin(); it != properties.end(); ++it)
            changed.insert(it.key(), it.value());
    }

  private:
    QDBusConnection m_bus;
};

// The desktop's seeks and volume reach a scripted player, which lands each seek at once.
class MprisPlayer : public Mpris {
  protected:
    // Brings the player to a known state, playing an item of 200 seconds, and only then starts to
    // listen.
    void SetUp() override {
        Mpris::SetUp();
        // A skip or fatal failure in the base SetUp returns only from there, so without this check
        // the setup would go on with no service running.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_center.followPlayer(&m_movie);
        m_center.setNowPlayingInfo(QStringLiteral("Title"), QStringLiteral("Artist"),
                                   QStringLiteral("Album"));
        m_movie.setContentUrl(QUrl(QStringLiteral("https://media.example/1.mp3")));
        m_movie.play();
        m_engine->open(200);
        // Gives the signals set off by opening and playing time to pass, so that the watcher does
        // not start out with them.
        settle(30);
        m_watcher = std::make_unique<BusWatcher>(m_service.busName());
    }
    // Ends the watcher ahead of the fixture's other members. After a skipped setup the pointer is
    // null and reset() does nothing.
    void TearDown() override { m_watcher.reset(); }

    double positionSeconds() { return playerctl({QStringLiteral("position")}).toDouble(); }
    // Waits for the watcher to hear of count seeks in all.
    bool heardSeeks(size_t count) {
        // The count is a running total, not the number of new seeks: after one seek was heard, the
        // next wait must ask for 2.
        return waitFor([&] { return m_watcher->seeked.size() >= count; }, 5000);
    }
    QVariantMap playerProperties() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_service.busName(), MprisService::kObjectPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        call << MprisService::kPlayerInterface;
        QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }
    // Calls the method directly, so a test can choose the track id and the position freely. A
    // plain reply is expected even for a request the player ignores. Whether it acted shows only
    // in the signals and the engine's calls.
    void setPosition(const QString &trackPath, qlonglong microseconds) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_service.busName(), MprisService::kObjectPath, MprisService::kPlayerInterface,
            QStringLiteral("SetPosition"));
        // The path is wrapped so that it travels as a D-Bus object path. A bare QString would be
        // sent as a string and would not match the method's signature.
        call << QVariant::fromValue(QDBusObjectPath(trackPath)) << microseconds;
        QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // Must stay declared before m_movie: if the factory runs while m_movie is being built, a later
    // initializer would set this pointer back to null.
    velmor::test::ScriptedPlayerBackend *m_engine = nullptr;
    MoviePlayerController m_movie{[this](QString *) {
        auto backend = std::make_unique<velmor::test::ScriptedPlayerBackend>();
        m_engine = backend.get();
        return backend;
    }};
    std::unique_ptr<BusWatcher> m_watcher;
};

// The cases build on one another: 30, then 30 + 10 = 40, then 40 - 5 = 35, and 35 - 100 would be
// -65 but stops at 0. Changing one case or their order changes the values expected after it.
TEST_F(MprisPlayer, PlayerctlPositionSeeksToAPlaceAndByAnOffsetAndPositionFollows) {
    EXPECT_TRUE(playerProperties().value(QStringLiteral("CanSeek")).toBool());
    const struct {
        const char *argument;
        double expected;
    } cases[] = {{"30", 30}, {"10+", 40}, {"5-", 35}, {"100-", 0}};
    size_t seeks = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        playerctl({QStringLiteral("position"), QString::fromLatin1(c.argument)});
        // Counts up before waiting, so each case waits for its own signal and not for one heard
        // earlier.
        ASSERT_TRUE(heardSeeks(++seeks));
        EXPECT_EQ(m_watcher->seeked.back(), static_cast<qlonglong>(c.expected * 1e6));
        // playerctl adds the time since it read the position, the player being said to play.
        EXPECT_NEAR(positionSeconds(), c.expected, 0.1);
    }
    // Past the end is the next item's business.
    m_events.clear();
    // From about 0, 500 seconds forward passes the end at 200, so a next-track event comes out and
    // the engine is not asked to seek. Its last call is still the "seek 0" of the final case.
    playerctl({QStringLiteral("position"), QStringLiteral("500+")});
    ASSERT_TRUE(waitFor([&] { return !m_events.empty(); }, 5000));
    EXPECT_EQ(m_events[0].subtype, RemoteControlEvent::SubtypeNextTrack);
    EXPECT_EQ(m_engine->calls.back(), "seek 0");
}

TEST_F(MprisPlayer, SetPositionActsOnlyForTheCurrentTrackAndWithinIt) {
    // The quotes are playerctl's formatting and not part of the object path, which would be
    // invalid with them.
    const QString current = trackId().remove(QLatin1Char('\''));
    setPosition(current, 50'000'000);
    ASSERT_TRUE(heardSeeks(1));
    EXPECT_EQ(m_watcher->seeked.back(), 50'000'000);

    // A track id of an item shown earlier, then places outside the item: all ignored.
    m_center.setNowPlayingInfo(QStringLiteral("Next"), QStringLiteral("Artist"), QString());
    setPosition(current, 20'000'000);
    const QString next = trackId().remove(QLatin1Char('\''));
    ASSERT_NE(next, current);
    setPosition(next, -1);
    // 201 seconds lies one second beyond the item's 200.
    setPosition(next, 201'000'000);
    // Nothing can be waited for when nothing should happen, so the test allows a fixed time before
    // checking that the count and the engine's last call are unchanged.
    settle(100);
    EXPECT_EQ(m_watcher->seeked.size(), 1u);
    EXPECT_EQ(m_engine->calls.back(), "seek 50");
    // The same id with a place inside the item is accepted, so the earlier refusals were due to
    // the positions and not to the id.
    setPosition(next, 70'000'000);
    ASSERT_TRUE(heardSeeks(2));
    EXPECT_NEAR(positionSeconds(), 70, 0.1);
}

// The window's slider seeks the player directly; the desktop hears of it all the same.
TEST_F(MprisPlayer, ASeekMadeInTheWindowIsSignalledOnceItLands) {
    // Set before the seek, since by default the scripted engine lands a seek at once and there
    // would be no gap to observe.
    m_engine->holdSeeks = true;
    m_movie.setCurrentPlaybackTime(120);
    settle(100);
    EXPECT_TRUE(m_watcher->seeked.empty()) << "not before the engine is there";
    m_engine->landSeek();
    ASSERT_TRUE(heardSeeks(1));
    EXPECT_EQ(m_watcher->seeked, std::vector<qlonglong>{120'000'000});
}

// The cases run in sequence: 0.4, then 0.4 + 0.1 = 0.5, then 1.5 limited to 1.0, then 0. Each is
// checked on the controller first and then as read back over the bus.
TEST_F(MprisPlayer, PlayerctlVolumeSetsThePlayersVolumeAndReadsItBack) {
    const struct {
        const char *set;
        double expected;
    } cases[] = {{"0.4", 0.4}, {"0.1+", 0.5}, {"1.5", 1.0}, {"0", 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        playerctl({QStringLiteral("volume"), QString::fromLatin1(c.set)});
        ASSERT_TRUE(waitFor([&] { return std::abs(m_movie.volume() - c.expected) < 1e-9; }, 5000))
            << m_movie.volume();
        EXPECT_NEAR(playerctl({QStringLiteral("volume")}).toDouble(), c.expected, 1e-6);
    }
    // The last case set 0, and this shows that the value went on from the controller to the
    // engine.
    EXPECT_EQ(m_engine->volume, 0.0);
    // A change in the window reaches the desktop as a changed property.
    m_movie.setVolume(0.8);
    EXPECT_TRUE(waitFor([&] {
        // The default of -1 keeps an absent property from matching, as |-1 - 0.8| = 1.8.
        return std::abs(m_watcher->changed.value(QStringLiteral("Volume"), -1).toDouble() - 0.8) <
               1e-9;
    }));
}

// Starting from neither, each case flips exactly one of the two flags, so each step tests a signal
// for a single property. Both the value read on request and the value signalled must agree with
// what was set.
TEST_F(MprisPlayer, CanGoNextAndPreviousFollowWhatTheQueueOwnerSays) {
    const struct {
        bool next, previous;
    } cases[] = {{true, false}, {true, true}, {false, true}, {false, false}};
    // Neither at first; a signal names only what changed.
    m_watcher->changed.insert(QStringLiteral("CanGoNext"), false);
    // The first case changes only CanGoNext, so without a starting entry for CanGoPrevious the
    // contains() check below would fail until it timed out.
    m_watcher->changed.insert(QStringLiteral("CanGoPrevious"), false);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.next) + std::to_string(c.previous));
        m_center.setQueueNavigation(c.next, c.previous);
        const QVariantMap properties = playerProperties();
        EXPECT_EQ(properties.value(QStringLiteral("CanGoNext")).toBool(), c.next);
        EXPECT_EQ(properties.value(QStringLiteral("CanGoPrevious")).toBool(), c.previous);
        // What changed reaches the desktop without its asking.
        EXPECT_TRUE(waitFor(
            [&] {
                const QVariantMap &heard = m_watcher->changed;
                return heard.contains(QStringLiteral("CanGoNext")) &&
                       heard.contains(QStringLiteral("CanGoPrevious")) &&
                       heard.value(QStringLiteral("CanGoNext")).toBool() == c.next &&
                       heard.value(QStringLiteral("CanGoPrevious")).toBool() == c.previous;
            },
            5000));
    }
}

} // namespace

#include "mpris_dbus_test.moc"

// playerctl's shuffle and loop read what the queue's owner published and ask it for changes;
// the property follows only once the owner has made the change.
TEST_F(Mpris, PlayerctlShuffleAndLoopReadThePlayModesAndAskTheOwnerToChangeThem) {
    using LoopStatus = NowPlayingInfoCenter::LoopStatus;
    // The two lists play the part of the queue's owner: the slots only record a request, so the
    // published modes stay as they are until the test calls setPlayModes itself.
    std::vector<bool> shuffles;
    std::vector<LoopStatus> loops;
    QObject::connect(&m_center, &NowPlayingInfoCenter::shuffleRequested, &m_center,
                     [&](bool on) { shuffles.push_back(on); });
    QObject::connect(&m_center, &NowPlayingInfoCenter::loopStatusRequested, &m_center,
                     [&](LoopStatus status) { loops.push_back(status); });
    m_center.setPlayModes(false, LoopStatus::None);
    EXPECT_EQ(playerctl({QStringLiteral("shuffle")}), QStringLiteral("Off"));
    EXPECT_EQ(playerctl({QStringLiteral("loop")}), QStringLiteral("None"));

    playerctl({QStringLiteral("shuffle"), QStringLiteral("On")});
    ASSERT_TRUE(waitFor([&] { return !shuffles.empty(); }, 5000));
    EXPECT_EQ(shuffles, std::vector<bool>{true});
    // The request was recorded but not carried out, so the property must still read as it was
    // published.
    EXPECT_EQ(playerctl({QStringLiteral("shuffle")}), QStringLiteral("Off")) << "not made yet";

    const struct {
        const char *name;
        // playerctl's Playlist corresponds to LoopStatus::Queue. The other two names are the same
        // on both sides.
        LoopStatus status;
    } cases[] = {
        {"Track", LoopStatus::Track}, {"Playlist", LoopStatus::Queue}, {"None", LoopStatus::None}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loops.clear();
        playerctl({QStringLiteral("loop"), QString::fromLatin1(c.name)});
        ASSERT_TRUE(waitFor([&] { return !loops.empty(); }, 5000));
        EXPECT_EQ(loops, std::vector<LoopStatus>{c.status});
        // Now the owner's part is done: publishing the requested loop status together with shuffle
        // on is what makes the two readings below change.
        m_center.setPlayModes(true, c.status);
        EXPECT_EQ(playerctl({QStringLiteral("loop")}), QString::fromLatin1(c.name));
        EXPECT_EQ(playerctl({QStringLiteral("shuffle")}), QStringLiteral("On"));
    }
}
