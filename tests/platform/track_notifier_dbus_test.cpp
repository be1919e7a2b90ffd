// Desktop notifications for new tracks, received by a notification service of the test's own on
// a private session bus (ctest runs this file under dbus-run-session with
// VELMOR_PRIVATE_SESSION_BUS set).
#include "WaitFor.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/TrackNotifier.h"
#include "platform/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace velmor;
using velmor::test::settle;
using velmor::test::waitFor;

namespace {

// A notification service as the desktop's: it hands out ids, and one replaced keeps its id.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    // One Notify call as it arrived, plus the id it was answered with. Notify fills this by
    // position, so a member added or moved here must be added or moved in its push_back too.
    struct Received {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
        uint id;
    };
    // Calls in order of arrival, nothing ever removed: size() counts calls, while showing() counts
    // distinct ids. Qt runs the slots on the thread this object lives in, so the tests read it
    // without a lock.
    std::vector<Received> received;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};

    // Takes a connection of its own instead of the shared sessionBus(), so calls cross the bus as
    // between two programs. The object is registered before the name, so whoever sees the service
    // can already call it; if the object fails, the name is not claimed.
    bool start() {
        // Qt keeps connections by this name and hands out the same one for the same name, so only
        // one server may be up at a time. The destructor must use the same text.
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("notification-server"));
        return m_bus.registerObject(TrackNotifier::kObjectPath, this,
                                    QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(TrackNotifier::kService);
    }
    ~NotificationServer() override {
        if (m_bus.isConnected()) {
            m_bus.unregisterService(TrackNotifier::kService);
            // Here, while this object is whole: the bus's own thread closes the connection
            // later, and would otherwise still find this object among its registered ones.
            m_bus.unregisterObject(TrackNotifier::kObjectPath);
            // Frees the name, so that the next test's start() gets a fresh connection. m_bus still
            // holds a reference, so this connection closes only after the member is gone.
            QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        }
    }
    // The notifications on screen now: each replaced one counts once.
    size_t showing() const {
        // Ids 1, 1, 2 give 2. CloseNotification removes nothing, so a closed notification would
        // still count.
        std::set<uint> ids;
        for (const Received &r : received)
            ids.insert(r.id);
        return ids.size();
    }

  public slots:
    // Qt matches a D-Bus call to a slot by its argument types, so the unnamed actions and timeout
    // must stay in the signature although nothing reads them.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &,
                const QVariantMap &hints, int) {
        // Zero asks for a new notification. The counter is raised before use, so the first id is 1
        // and 0 keeps its meaning: a call with 0 gets 1, and a later one replacing 1 gets 1 again,
        // with the counter untouched.
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        received.push_back({appName, replacesId, appIcon, summary, body, hints, id});
        return id;
    }
    QStringList GetCapabilities() { return capabilities; }
    void CloseNotification(uint) {}

  private:
    // Stands in until start() assigns the real connection, as QDBusConnection has no default
    // constructor.
    QDBusConnection m_bus{QString()};
    uint m_lastId = 0;
};

// Each test gets a new fixture, hence an empty settings directory and a fresh info center. The
// tests build the server before the notifier, so the notifier goes first, while the service, the
// center and the settings it was given still exist.
class TrackNotifications : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the server never tries to claim the
        // notification name on a desktop's real session bus.
        if (qEnvironmentVariableIsEmpty("VELMOR_PRIVATE_SESSION_BUS"))
            GTEST_SKIP() << "needs a private session bus "
                            "(ctest: platform_track_notifier_in_private_session)";
    }
    UserDefaults::Options options() const {
        UserDefaults::Options o;
        o.settingsFilePath = m_dir.filePath(QStringLiteral("settings.ini"));
        o.tokenFilePath = m_dir.filePath(QStringLiteral("private/token"));
        o.tokenStore = UserDefaults::TokenStoreKind::File;
        return o;
    }
    // A new item, then its cover, as the playback controller shows them.
    void playTrack(const QString &title, const QString &artist) {
        m_center.setNowPlayingInfo(title, artist, QStringLiteral("Album"));
    }
    void coverArrives(const QString &path) {
        // Reads the current item back and sets it again with only the path added, so that title,
        // artist and album stay equal and the notifier sees a cover for the same track.
        const NowPlayingInfoCenter::Info info = m_center.nowPlayingInfo();
        m_center.setNowPlayingInfo(info.title, info.artist, info.album, path);
    }

    // Must stay declared before m_defaults, whose initializer calls options() and reads this
    // directory. It is also destroyed after it.
    QTemporaryDir m_dir;
    UserDefaults m_defaults{options()};
    NowPlayingInfoCenter m_center;
};

TEST_F(TrackNotifications, EachTrackReplacesTheNotificationBeforeAndItsCoverUpdatesIt) {
    NotificationServer server;
    ASSERT_TRUE(server.start());
    TrackNotifier notifier(m_center, m_defaults);
    EXPECT_TRUE(notifier.isEnabled()) << "on unless turned off";

    playTrack(QStringLiteral("Звезда"), QStringLiteral("Tom & Jerry"));
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 1; }, 5000));
    // A copy, since later calls grow the vector and could leave a reference dangling.
    const NotificationServer::Received first = server.received[0];
    EXPECT_EQ(first.appName, QStringLiteral("Velmor"));
    EXPECT_EQ(first.appIcon, QStringLiteral("velmor"));
    EXPECT_EQ(first.summary, QStringLiteral("Звезда"));
    EXPECT_EQ(first.body, QStringLiteral("Tom &amp; Jerry")) << "the service reads markup";
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_FALSE(first.hints.contains(QStringLiteral("image-path")));

    const QString cover = m_dir.filePath(QStringLiteral("images/a cover"));
    coverArrives(cover);
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 2; }, 5000));
    EXPECT_EQ(server.received[1].replacesId, first.id);
    // The space in the file name is deliberate: the hint must be an encoded file URL, with %20,
    // and not the bare path. The file itself is never created.
    EXPECT_EQ(server.received[1].hints.value(QStringLiteral("image-path")).toString(),
              QUrl::fromLocalFile(cover).toString(QUrl::FullyEncoded));

    // Skipping quickly: what waits for the service's answer is only the newest, and it
    // replaces the one showing too.
    playTrack(QStringLiteral("Second"), QStringLiteral("B"));
    playTrack(QStringLiteral("Third"), QStringLiteral("C"));
    ASSERT_TRUE(
        waitFor([&] { return server.received.back().summary == QStringLiteral("Third"); }, 5000));
    // Gives a late call time to arrive. Two calls came before, and Second and Third may add one
    // each, so four is the most; a Second sent after Third would show up as the last summary.
    settle(100);
    EXPECT_LE(server.received.size(), 4u);
    EXPECT_EQ(server.received.back().summary, QStringLiteral("Third"));
    EXPECT_EQ(server.showing(), 1u);
}

TEST_F(TrackNotifications, NoneWhileTurnedOffOrWhileTheWindowIsActive) {
    NotificationServer server;
    ASSERT_TRUE(server.start());
    TrackNotifier notifier(m_center, m_defaults);
    bool windowActive = false;
    notifier.setWindowActiveCheck([&] { return windowActive; });

    notifier.setEnabled(false);
    EXPECT_EQ(m_defaults.valueForKey(TrackNotifier::kEnabledKey).toBool(), false);
    playTrack(QStringLiteral("Off"), QStringLiteral("A"));
    coverArrives(m_dir.filePath(QStringLiteral("off")));
    notifier.setEnabled(true);
    windowActive = true;
    playTrack(QStringLiteral("Seen in the window"), QStringLiteral("B"));
    // That nothing comes can only be shown by waiting. This covers both the track played while
    // turned off, which turning on again must not bring back, and the one played while the window
    // was active.
    settle(200);
    EXPECT_TRUE(server.received.empty());

    windowActive = false;
    playTrack(QStringLiteral("Away"), QStringLiteral("C"));
    // Exactly one call also shows that the earlier tracks were dropped and not merely delayed.
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 1; }, 5000));
    EXPECT_EQ(server.received[0].summary, QStringLiteral("Away"));
}

std::mutex g_logMutex; // guards g_log: Qt may log from its own threads
QStringList g_log;
// Qt takes a plain function here, which can capture nothing, so the log lives at namespace scope.
// The message type is ignored: a line of any severity counts.
void keepLog(QtMsgType, const QMessageLogContext &, const QString &message) {
    std::lock_guard lock(g_logMutex);
    g_log << message;
}

TEST_F(TrackNotifications, WithoutAServiceOneLineIsLoggedAndPlayingGoesOn) {
    // Fails early if a server of an earlier test still owned the name, which would make the rest
    // meaningless.
    ASSERT_FALSE(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(TrackNotifier::kService));
    QtMessageHandler previous = qInstallMessageHandler(keepLog);
    {
        // The inner block destroys the notifier while keepLog is still installed, so anything
        // logged on its way out is counted as well.
        TrackNotifier notifier(m_center, m_defaults);
        playTrack(QStringLiteral("One"), QStringLiteral("A"));
        // Lets the failure for the first track come back before the second one plays; two tracks
        // must still give one line.
        settle(300);
        playTrack(QStringLiteral("Two"), QStringLiteral("B"));
        settle(300);
    }
    // Restored before the lock is taken: a message logged by this thread while it held the mutex
    // would lock it twice in keepLog.
    qInstallMessageHandler(previous);
    std::lock_guard lock(g_logMutex);
    ASSERT_EQ(g_log.size(), 1) << g_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(g_log[0].startsWith(QStringLiteral("no desktop notifications:")))
        << g_log[0].toStdString();
}

} // namespace

#include "track_notifier_dbus_test.moc"
