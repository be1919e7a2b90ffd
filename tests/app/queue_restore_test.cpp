// The controller's queue across a restart, its file while the queue changes, and playing with
// the service out of reach, on a scripted engine.
#include "LoggedLines.h"
#include "ScriptedPlayerBackend.h"
#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "cVelmorMusic.h"
#include "model/Item.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "playback/PlayReportOutbox.h"
#include "playback/PlayerController.h"
#include "playback/QueueArchive.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>

using namespace velmor;
using namespace velmor::test;
using EndReason = PlayerBackend::EndReason;

namespace {

QTemporaryDir &profileDir() {
    static QTemporaryDir dir;
    return dir;
}

// An item whose audio is in the cache.
std::shared_ptr<Item> cachedItem(const QString &id) {
    auto item = Item::create();
    item->setItemId(id);
    item->setTitle(QStringLiteral("Track ") + id);
    Files::writeAtomically(*item->trackPath(), "ID3 audio of " + id.toUtf8());
    item->downloadFile({}); // found at once: the item now plays from its file
    return item;
}

// An item that has to ask the service for its address.
std::shared_ptr<Item> uncachedItem(const QString &id) {
    auto item = Item::create();
    item->setItemId(id);
    item->setToken(QStringLiteral("tok"));
    return item;
}

std::vector<QString> idsOf(const std::vector<std::shared_ptr<Item>> &items) {
    std::vector<QString> ids;
    for (const auto &item : items)
        ids.push_back(item->itemId().value_or(QString()));
    return ids;
}

class Durable : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        qputenv("VELMOR_TOKEN_STORE", "file");
        Profile::setDirectory(profileDir().path());
    }
    void SetUp() override {
        // Nothing listens there: the now-playing covers the controller asks for fail at once.
        c_velmor_set_setting(C_VELMOR_API_BASE, "https://127.0.0.1:1");
        QFile::remove(QueueArchive::defaultPath());
        QFile::remove(PlayReportOutbox::defaultPath());
        start();
    }
    void TearDown() override {
        app.reset();
        settle(20);
    }
    // A new run of the client: a new delegate, controller and engine.
    void start() {
        app.reset();
        engine = nullptr;
        app = std::make_unique<AppDelegate>([this](QString *) {
            auto backend = std::make_unique<ScriptedPlayerBackend>();
            engine = backend.get();
            return backend;
        });
        player = app->player();
    }
    // Restores the saved queue and waits until it is in place.
    void restore() {
        bool restored = false;
        QObject::connect(player, &PlayerController::queueRestored, player,
                         [&] { restored = true; });
        player->restoreQueue();
        ASSERT_TRUE(waitFor([&] { return restored; }));
    }
    bool engineWasAsked(const std::string &call) const {
        return engine &&
               std::find(engine->calls.begin(), engine->calls.end(), call) != engine->calls.end();
    }
    // The file last handed to the engine, or "" when nothing was loaded.
    std::string loaded() const {
        if (!engine)
            return "";
        for (auto it = engine->calls.rbegin(); it != engine->calls.rend(); ++it)
            if (it->rfind("load ", 0) == 0)
                return it->substr(5, it->rfind(' ') - 5);
        return "";
    }
    static std::string path(const std::shared_ptr<Item> &item) {
        return item->trackPath()->toStdString();
    }
    static ino_t inodeOf(const QString &path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }

    std::unique_ptr<AppDelegate> app;
    PlayerController *player = nullptr;
    ScriptedPlayerBackend *engine = nullptr;
};

TEST_F(Durable, ARestartFindsTheQueueAndTheCurrentTrackPausedWhereItWas) {
    UserDefaults::standard().setToken(QStringLiteral("stored-token"));
    restore();
    auto a = cachedItem(QStringLiteral("qa")), b = cachedItem(QStringLiteral("qb")),
         c = cachedItem(QStringLiteral("qc"));
    for (const auto &item : {a, b, c})
        player->addToLast(item);
    player->setCurrent(1);
    player->playCurrent({});
    ASSERT_EQ(loaded(), path(b));
    engine->open(200);
    engine->setProperty(PlayerBackend::Property::Position, 42.7);
    settle(20);
    player->saveState(); // the quit
    start();

    restore();
    EXPECT_EQ(
        idsOf(player->playlist()),
        (std::vector<QString>{QStringLiteral("qa"), QStringLiteral("qb"), QStringLiteral("qc")}));
    EXPECT_EQ(player->current(), 1);
    ASSERT_TRUE(waitFor([&] { return loaded() == path(b); }));
    EXPECT_EQ(player->nowPlaying(), player->playlist()[1]);
    EXPECT_EQ(player->playing(), 1);
    EXPECT_EQ(player->playlist()[0]->token(), QStringLiteral("stored-token"));
    engine->open(200);
    ASSERT_TRUE(waitFor([&] { return engineWasAsked("seek 42"); }));
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePaused);
    EXPECT_FALSE(engineWasAsked("resume"));
    EXPECT_FALSE(player->downloadPlaylist()); // nothing prefetched for a track that has not started

    player->play();
    ASSERT_TRUE(waitFor(
        [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePlaying; }));
    ASSERT_TRUE(player->downloadPlaylist());
    EXPECT_TRUE(player->downloadPlaylist()->isValid());
    EXPECT_TRUE(engineWasAsked("resume"));
    EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "load " + path(b) + " paused"),
              1);
}

// Regression: Next on the last track (Ctrl+., a media key, the desktop's Next) kept the queue
// with a position past its end, and the next start dropped the whole queue.
TEST_F(Durable, NextOnTheLastTrackKeepsTheQueueForTheNextStart) {
    restore();
    auto a = cachedItem(QStringLiteral("na")), b = cachedItem(QStringLiteral("nb")),
         c = cachedItem(QStringLiteral("nc"));
    for (const auto &item : {a, b, c})
        player->addToLast(item);
    player->setCurrent(2);
    player->playCurrent({});
    engine->open(200);
    settle(20);
    for (int i = 0; i < 3; ++i)
        player->next();
    player->saveState();
    start();

    restore();
    EXPECT_EQ(
        idsOf(player->playlist()),
        (std::vector<QString>{QStringLiteral("na"), QStringLiteral("nb"), QStringLiteral("nc")}));
    EXPECT_EQ(player->current(), 2);
}

// Writes are made on a worker and go to disk with an fsync, which a machine busy with other
// writes holds up for a second or more: the write of a change seen at the second look could
// land after the changes stopped. So versions are counted until the file holds the whole queue.
TEST_F(Durable, TheFileFollowsTheQueueAtMostOnceASecondAndOnlyWhileItChanges) {
    restore();
    const QString file = QueueArchive::defaultPath();
    // Every write renames a new file into place. A version's inode is freed once the next one
    // replaces it and may come back for a later one, so changes are counted, not inodes.
    int versions = 0;
    ino_t current = 0;
    auto look = [&] {
        const ino_t inode = inodeOf(file);
        if (inode && inode != current) {
            ++versions;
            current = inode;
        }
    };
    QElapsedTimer clock;
    clock.start();
    int added = 0;
    while (clock.elapsed() < 2500) {
        player->addToLast(cachedItem(QStringLiteral("f%1").arg(added++)));
        settle(20);
        look();
    }
    ASSERT_TRUE(waitFor(
        [&] {
            look();
            return QueueArchive(file).read().items.size() == static_cast<size_t>(added);
        },
        15000));
    // Changes for 2.5 s meet the looks at 1, 2 and 3 s, one write each at most.
    EXPECT_GE(versions, 2) << "written while the queue changed, not only after";
    EXPECT_LE(versions, 3);

    const ino_t settled = inodeOf(file);
    settle(1500); // nothing changes: nothing is written
    EXPECT_EQ(inodeOf(file), settled);
}

TEST_F(Durable, AControllerNotAskedToKeepItsStateWritesNoFile) {
    player->addToLast(cachedItem(QStringLiteral("n1")));
    player->setCurrent(0);
    player->playCurrent({});
    engine->open(100);
    settle(1500);
    player->saveState();
    EXPECT_FALSE(QFile::exists(QueueArchive::defaultPath()));
    EXPECT_FALSE(QFile::exists(PlayReportOutbox::defaultPath()));
}

// The service is out of reach (see SetUp).
TEST_F(Durable, OfflineCachedTracksPlayAndOneThatNeedsTheServiceFailsInItsPlace) {
    auto a = cachedItem(QStringLiteral("oa")), b = uncachedItem(QStringLiteral("ob")),
         c = cachedItem(QStringLiteral("oc")), d = cachedItem(QStringLiteral("od"));
    QFile::remove(*d->trackPath()); // let go of by the cache since it was fetched
    for (const auto &item : {a, b, c, d})
        player->addToLast(item);
    std::vector<std::shared_ptr<Item>> failures;
    QObject::connect(player, &PlayerController::itemFailedToLoad, player,
                     [&](const std::shared_ptr<Item> &item) { failures.push_back(item); });

    player->setCurrent(0);
    player->playCurrent({});
    EXPECT_EQ(loaded(), path(a));
    engine->open(10);
    settle(20);
    bool stoppedForGood = false;
    QObject::connect(player, &PlayerController::nothingLeftToPlay, player,
                     [&] { stoppedForGood = true; });
    engine->end(EndReason::Ended); // on to b, which cannot be resolved: the music goes on with c
    ASSERT_TRUE(waitFor([&] { return loaded() == path(c); }));
    EXPECT_EQ(failures, (std::vector<std::shared_ptr<Item>>{b}));
    EXPECT_TRUE(player->hasFailedToLoad(b));
    EXPECT_FALSE(player->hasFailedToLoad(a));
    EXPECT_EQ(player->current(), 2);
    EXPECT_EQ(idsOf(player->playlist()),
              (std::vector<QString>{QStringLiteral("oa"), QStringLiteral("ob"),
                                    QStringLiteral("oc"), QStringLiteral("od")}));
    EXPECT_FALSE(stoppedForGood);

    player->next(); // its file is gone: it asks the service, which is out of reach
    ASSERT_TRUE(waitFor([&] { return failures.size() == 2; }));
    EXPECT_EQ(failures.back(), d);
    EXPECT_FALSE(d->hasFile());
    EXPECT_TRUE(stoppedForGood); // nothing after it
    EXPECT_EQ(player->current(), 3);

    // An item the engine cannot play is marked too; playing it again clears the mark.
    player->setCurrent(2);
    player->playCurrent({});
    engine->open(10);
    settle(20);
    engine->end(EndReason::Error, "cannot open");
    ASSERT_TRUE(
        waitFor([&] { return std::find(failures.begin(), failures.end(), c) != failures.end(); }));
    EXPECT_TRUE(player->hasFailedToLoad(c));
    player->playCurrent({});
    EXPECT_FALSE(player->hasFailedToLoad(c));
    EXPECT_EQ(player->playlist().size(), 4u);
}

} // namespace
