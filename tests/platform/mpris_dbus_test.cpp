// The player on the session bus, seen and driven by playerctl, inside a private bus session
// (ctest runs this file under dbus-run-session with VELMOR_PRIVATE_SESSION_BUS set).
#include "MoviePlayerController.h"
#include "MprisService.h"
#include "NowPlayingInfoCenter.h"
#include "RemoteControl.h"
#include "ScriptedPlayerBackend.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

using namespace velmor;
using velmor::test::settle;
using velmor::test::waitFor;

namespace {

class Mpris : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VELMOR_PRIVATE_SESSION_BUS"))
            GTEST_SKIP()
                << "needs a private session bus (ctest: platform_mpris_in_private_session)";
        m_remote.setHandler([this](const RemoteControlEvent &event) { m_events.push_back(event); });
        QString error;
        ASSERT_TRUE(m_service.start(&error)) << error.toStdString();
        m_player = m_service.busName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    }

    // Runs playerctl against this player while the event loop answers its calls.
    QString playerctl(QStringList arguments) {
        return run(QStringList{QStringLiteral("--player=") + m_player} + arguments);
    }
    QString trackId() {
        return playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                          QStringLiteral("{{mpris:trackid}}")});
    }
    QString run(const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("playerctl"), arguments);
        EXPECT_TRUE(process.waitForStarted(5000))
            << "playerctl: " << process.errorString().toStdString();
        EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }))
            << "playerctl hangs";
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    NowPlayingInfoCenter m_center;
    RemoteControl m_remote;
    MprisService m_service{m_center, m_remote};
    QString m_player;
    std::vector<RemoteControlEvent> m_events;
};

TEST_F(Mpris, MetadataShowsTitleArtistAlbumAndCoverOfTheLastInfoSet) {
    m_center.setNowPlayingInfo(QStringLiteral("Звезда"), QStringLiteral("Кино"),
                               QStringLiteral("Группа крови"));
    const QString format =
        QStringLiteral("{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:artUrl}}");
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

TEST_F(Mpris, TransportCommandsArriveAsRemoteControlEvents) {
    const struct {
        const char *command;
        int subtype;
    } cases[] = {
        {"play", 100},       {"pause", 101}, {"stop", 102},
        {"play-pause", 103}, {"next", 104},  {"previous", 105},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        m_events.clear();
        playerctl({QString::fromLatin1(c.command)});
        ASSERT_TRUE(waitFor([&] { return !m_events.empty(); }, 5000));
        settle(50);
        ASSERT_EQ(m_events.size(), 1u);
        EXPECT_EQ(m_events[0].type, RemoteControlEvent::TypeRemoteControl);
        EXPECT_EQ(m_events[0].subtype, c.subtype);
    }
}

TEST_F(Mpris, StatusAndLengthFollowThePlayerAndChangesAreSignalled) {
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
    QProcess follow;
    follow.start(QStringLiteral("playerctl"),
                 {QStringLiteral("--player=") + m_player, QStringLiteral("--follow"),
                  QStringLiteral("status")});
    ASSERT_TRUE(follow.waitForStarted(5000));
    QStringList seen;
    auto followed = [&](const QString &status) {
        return waitFor([&] {
            seen += QString::fromUtf8(follow.readAllStandardOutput())
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return seen.contains(status);
        });
    };
    ASSERT_TRUE(followed(QStringLiteral("Stopped"))) << seen.join(QLatin1Char(',')).toStdString();

    player.setContentUrl(QUrl(QStringLiteral("https://media.example/1.mp3")));
    player.play();
    engine->open(215.9);
    EXPECT_TRUE(followed(QStringLiteral("Playing"))) << seen.join(QLatin1Char(',')).toStdString();
    player.pause();
    EXPECT_TRUE(followed(QStringLiteral("Paused"))) << seen.join(QLatin1Char(',')).toStdString();
    follow.kill();
    follow.waitForFinished(5000);

    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:length")}),
              QStringLiteral("215900000"));
}

TEST_F(Mpris, ASecondInstanceTakesANameOfItsOwn) {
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
    m_player = other.busName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
              QStringLiteral("Other"));
    EXPECT_EQ(run({QStringLiteral("--list-all")}).split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("velmor"), m_player}));
}

TEST_F(Mpris, RootInterfaceNamesThePlayer) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service.busName(), MprisService::kObjectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << MprisService::kRootInterface;
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantMap root = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    EXPECT_EQ(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Velmor"));
    EXPECT_EQ(root.value(QStringLiteral("DesktopEntry")).toString(), QStringLiteral("velmor"));
    EXPECT_TRUE(root.value(QStringLiteral("CanRaise")).toBool());
    EXPECT_TRUE(root.value(QStringLiteral("CanQuit")).toBool());
    EXPECT_FALSE(root.value(QStringLiteral("HasTrackList")).toBool());
}

} // namespace
