// A full disk under the profile (a small tmpfs, filled up): tracks chosen with Next still start
// and play from the network, the listener is told once that the disk is full, and transfers
// wait instead of failing again at every start. Needs the right to mount (CI runs as root);
// skipped elsewhere.
#include "LoggedLines.h"
#include "ScriptedPlayerBackend.h"
#include "ServiceProcess.h"
#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "cVelmorSettings.h"
#include "cVelmorTransfer.h"
#include "model/Item.h"
#include "platform/NotificationCenter.h"
#include "platform/Profile.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace velmor;
using namespace velmor::test;

namespace {

class FullDisk : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        s_mountPoint = new QTemporaryDir;
        const QByteArray where = QFile::encodeName(s_mountPoint->path());
        s_mounted = ::mount("tmpfs", where.constData(), "tmpfs", 0, "size=2m") == 0;
        if (!s_mounted)
            return;
        qputenv("VELMOR_TOKEN_STORE", "file");
        qputenv("VELMOR_AUDIO_OUTPUT", "null");
        Profile::setDirectory(s_mountPoint->filePath(QStringLiteral("profile")));
        QDir().mkpath(s_mountPoint->filePath(QStringLiteral("profile/cache/tracks")));
        // Every byte taken: the cache, the queue and the settings meet a full disk.
        QFile filler(s_mountPoint->filePath(QStringLiteral("filler")));
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(64 * 1024, 'x');
            while (filler.write(block) > 0 && filler.flush()) {
            }
            const QByteArray byte(1, 'x');
            while (filler.write(byte) > 0 && filler.flush()) {
            }
        }
        c_velmor_transfer_global_init();
        s_service = new Service({"--tracks", "40"});
        c_velmor_set_setting(C_VELMOR_API_BASE, s_service->base().c_str());
        c_velmor_set_setting(C_VELMOR_CA_FILE, s_service->setting("VELMOR_CA_FILE").c_str());
        bool loaded = false;
        UserDefaults::standard().load([&] { loaded = true; });
        waitFor([&] { return loaded; });
    }
    static void TearDownTestSuite() {
        delete s_service;
        if (s_mounted)
            ::umount2(QFile::encodeName(s_mountPoint->path()).constData(), MNT_DETACH);
        delete s_mountPoint;
    }
    void SetUp() override {
        if (!s_mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        UserDefaults::standard().setToken(QString::fromStdString(s_service->signIn()));
        UserDefaults::standard().setInteger(s_service->uid(), QStringLiteral("uid"));
        app = std::make_unique<AppDelegate>([this](QString *) {
            auto backend = std::make_unique<ScriptedPlayerBackend>();
            engine = backend.get();
            return backend;
        });
        app->applicationDidFinishLaunching();
    }
    void TearDown() override {
        if (!app)
            return;
        app->applicationWillTerminate();
        app.reset();
        settle(50);
    }

    static QTemporaryDir *s_mountPoint;
    static bool s_mounted;
    static Service *s_service;
    std::unique_ptr<AppDelegate> app;
    ScriptedPlayerBackend *engine = nullptr;
};

QTemporaryDir *FullDisk::s_mountPoint = nullptr;
bool FullDisk::s_mounted = false;
Service *FullDisk::s_service = nullptr;

} // namespace

TEST_F(FullDisk, TracksChosenWithNextPlayFromTheNetworkAndTheListenerIsToldOnce) {
    PlayerController *player = app->player();
    QStringList told;
    QObject::connect(app->window()->statusBar(), &QStatusBar::messageChanged, app->window(),
                     [&](const QString &message) {
                         if (message.contains(QStringLiteral("Диск заполнен")))
                             told << message;
                     });
    const int kTracks = 15;
    for (int i = 0; i < kTracks; ++i) {
        auto item = Item::create();
        item->setItemId(QString::number(10001 + i));
        item->setToken(QString::fromStdString(s_service->signIn()));
        item->setTitle(QStringLiteral("Трек %1").arg(i));
        player->addToLast(item);
    }
    int transfersWithoutRoom = 0;
    QObject counter;
    NotificationCenter::defaultCenter().addObserver(
        Item::kCacheFullNotification, nullptr, &counter,
        [&](const Notification &) { ++transfersWithoutRoom; });
    LoggedLines log;
    player->setCurrent(0);
    player->playCurrent({});
    for (int i = 0; i < kTracks; ++i) {
        SCOPED_TRACE(i);
        const std::shared_ptr<Item> chosen = player->playlist()[static_cast<size_t>(i)];
        ASSERT_TRUE(waitFor([&] { return player->nowPlaying() == chosen; }, 15000))
            << "the chosen track never started";
        const std::optional<Url> address = chosen->downloadURL();
        ASSERT_TRUE(address.has_value());
        EXPECT_FALSE(address->isFileUrl()); // nothing could be cached: it plays from the network
        // The prefetch of this start, at once instead of 10 s later.
        if (std::shared_ptr<Timer> prefetch = player->downloadPlaylist();
            prefetch && prefetch->isValid())
            prefetch->fire();
        // The first chain's transfer meets the full disk; the next start comes once that is
        // known (in a slow build the transfer can outlast the pause below, and a start made
        // while it is still under way rightly begins a chain of its own).
        if (i == 0) {
            ASSERT_TRUE(waitFor([&] { return transfersWithoutRoom > 0; }, 15000))
                << "the first prefetch never met the full disk";
        }
        settle(150);
        if (i + 1 < kTracks)
            player->next();
    }
    EXPECT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    EXPECT_EQ(log.warningsWith(QStringLiteral("no room on the disk")), 1u);
    // The first start's chain met the full disk once and stopped; the later starts waited
    // instead of failing again, ten transfers at a time.
    EXPECT_EQ(transfersWithoutRoom, 1);
    EXPECT_TRUE(QDir(Profile::cachesDirectory() + QStringLiteral("/tracks"))
                    .entryList(QDir::Files)
                    .isEmpty());
}
