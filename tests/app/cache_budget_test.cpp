// The caches' size limits, "Clear cache", the temporary files interrupted downloads leave, and
// cache folders removed while the client runs.
#include "DownloadChain.h"
#include "FixtureServer.h"
#include "MediaGenerator.h"
#include "ScriptedPlayerBackend.h"
#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "cVelmorMusic.h"
#include "cVelmorTransfer.h"
#include "cache/CacheBudget.h"
#include "cache/CacheJanitor.h"
#include "model/Item.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "playback/QueueArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// Made on the first call and kept until the process exits, so the suites below share one profile;
// its directory is deleted with the object.
QTemporaryDir &profileDir() {
    static QTemporaryDir dir;
    return dir;
}

// The ASSERT lines leave only this helper, not the test that called it. The parent folder is made
// first because SetUp() deletes the cache folders and QFile does not create directories.
void writeFile(const QString &path, qint64 bytes, time_t modified) {
    Files::createDirectory(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(bytes, 'x'));
    file.close();
    // Sets access and modification time alike. It has to follow close(), since flushing the
    // written bytes would move the modification time back to the present.
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Dot files are listed only with QDir::Hidden, and the ".part" names below start with a dot. A
// missing folder gives an empty set, and a set spares the tests from depending on listing order.
std::set<QString> filesIn(const QString &folder) {
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    return {names.begin(), names.end()};
}

class Caches : public ::testing::Test {
  public:
    // PlayerCaches inherits this, so it runs once for each of the two suites, both times with the
    // same profile directory.
    static void SetUpTestSuite() {
        qputenv("VELMOR_TOKEN_STORE", "file");
        Profile::setDirectory(profileDir().path());
        // curl (and OpenSSL under it) set up before the first worker starts: at exit the
        // workers then end before OpenSSL's own clean-up, which frees what each kept.
        c_velmor_transfer_global_init();
    }
    void SetUp() override {
        // Only the cache folders are emptied, so byte and file counts start from zero; anything
        // else in the profile stays from test to test.
        for (const char *folder : {"tracks", "images", "thumbnails"})
            QDir(this->folder(folder)).removeRecursively();
        // A port on this machine keeps requests from going out to a real service. A test that
        // needs answers sets its own address after this.
        c_velmor_set_setting(C_VELMOR_API_BASE, "https://127.0.0.1:1");
    }
    // The limits live in the process-wide defaults, so a limit of 1000 bytes set by one test would
    // otherwise still hold in the next.
    void TearDown() override {
        UserDefaults::standard().removeObjectForKey(CacheBudget::kAudioLimitKey);
        UserDefaults::standard().removeObjectForKey(CacheBudget::kCoverLimitKey);
    }
    static QString folder(const char *name) {
        return Files::appendingPathComponent(Files::cachesDirectory(), QString::fromUtf8(name));
    }
    static QString track(const QString &stem) {
        return folder("tracks") + QStringLiteral("/") + stem + QStringLiteral(".mp3");
    }
    // Carries nothing but an id. The tests name an item's file both through trackPath() and
    // through track() with the same id, so the two have to agree.
    static std::shared_ptr<Item> item(const QString &id) {
        auto made = Item::create();
        made->setItemId(id);
        return made;
    }
    // Turns the callback form of a pass into a blocking call: it returns once evictNow() has
    // reported back or the wait has run out.
    static void runPass(CacheBudget &budget) {
        bool passed = false;
        budget.evictNow([&] { passed = true; });
        ASSERT_TRUE(waitFor([&] { return passed; }));
    }
};

// Six finished covers of 100 bytes make 600 against a limit of 350. Oldest first, both a.png go
// (400 left), b is passed over as kept, and c.png brings the total to 300, where the pass stops
// with d and e untouched. A total equal to the limit counts as fitting, as the later call with a
// limit of 300 checks.
TEST_F(Caches, APassRemovesTheOldestFilesNotKeptUntilTheyFitTheLimit) {
    const time_t now = std::time(nullptr);
    const QString images = folder("images"), thumbnails = folder("thumbnails");
    // Covers count their two folders together; ties in age go by name.
    writeFile(images + QStringLiteral("/a.png"), 100, now - 600);
    writeFile(thumbnails + QStringLiteral("/a.png"), 100, now - 600);
    writeFile(images + QStringLiteral("/b.png"), 100, now - 500); // kept
    writeFile(thumbnails + QStringLiteral("/c.png"), 100, now - 400);
    writeFile(images + QStringLiteral("/d.png"), 100, now - 300);
    writeFile(thumbnails + QStringLiteral("/e.png"), 100, now - 200);
    writeFile(images + QStringLiteral("/.f.png.0a1b.part"), 5000,
              now - 900); // a transfer under way
    writeFile(thumbnails + QStringLiteral("/g.png.89ab.download"), 5000, now - 900); // another
    // The keep test is given the name without folder or extension, so "b" protects b.png in
    // whichever folder it lies.
    const CacheBudget::Pass pass = CacheBudget::evictFolders(
        {images, thumbnails}, 350, [](const std::string &stem) { return stem == "b"; });
    // The two unfinished files of 5000 bytes are not part of the 600, and they survive although
    // they are the oldest of all.
    EXPECT_EQ(pass.bytesBefore, 600);
    EXPECT_EQ(pass.bytesAfter, 300);
    EXPECT_EQ(pass.filesRemoved, 3);
    EXPECT_EQ(filesIn(images), (std::set<QString>{QStringLiteral("b.png"), QStringLiteral("d.png"),
                                                  QStringLiteral(".f.png.0a1b.part")}));
    EXPECT_EQ(filesIn(thumbnails),
              (std::set<QString>{QStringLiteral("e.png"), QStringLiteral("g.png.89ab.download")}));

    // Within the limit, nothing goes; over it with everything kept, nothing goes either.
    EXPECT_EQ(CacheBudget::evictFolders({images, thumbnails}, 300,
                                        [](const std::string &) { return false; })
                  .filesRemoved,
              0);
    // With 300 bytes against a limit of 10 and every file kept, the pass has to end while still
    // over the limit instead of looking for more to remove.
    EXPECT_EQ(CacheBudget::evictFolders({images, thumbnails}, 10,
                                        [](const std::string &) { return true; })
                  .filesRemoved,
              0);
}

// Adds a player with a scripted backend. The delegate is built but not launched here, so a test
// that wants the budget running calls start() itself.
class PlayerCaches : public Caches {
  public:
    void SetUp() override {
        Caches::SetUp();
        app = std::make_unique<AppDelegate>(
            [](QString *) { return std::make_unique<ScriptedPlayerBackend>(); });
        player = app->player();
    }
    void TearDown() override {
        // The delegate goes first, while the defaults still hold this test's limits; the base
        // class removes those last, in the reverse order of SetUp(). The player pointer is not
        // used after this.
        app.reset();
        settle(20);
        Caches::TearDown();
    }
    std::unique_ptr<AppDelegate> app;
    PlayerController *player = nullptr;
};

// Ten files of 200 bytes make 2000 against a limit of 1000, so five must go. t0 and t1 are queued
// and t4 was just played, which leaves t2, t3, t5, t6 and t7 as the oldest candidates.
TEST_F(PlayerCaches, AFullCacheLosesItsLeastRecentlyPlayedAndKeepsTheQueuesFiles) {
    const time_t now = std::time(nullptr);
    std::vector<std::shared_ptr<Item>> items;
    for (int i = 0; i < 10; ++i) {
        items.push_back(item(QStringLiteral("t%1").arg(i)));
        writeFile(*items.back()->trackPath(), 200, now - 1000 + i * 10); // t0 oldest
        // The file is already on disk, and the item takes note of it: t7 is expected to report
        // hasFile() further down even after the cache has deleted its file.
        items.back()->downloadFile({});
    }
    // Set before start(), so that the first pass already works to this limit.
    UserDefaults::standard().setInteger(1000, CacheBudget::kAudioLimitKey);
    player->addToLast(items[0]); // the two oldest wait in the queue
    player->addToLast(items[1]);
    player->playItem(items[4]); // played just now
    player->cacheBudget().start();
    // t7 is the last of the five to go, so its absence marks the end of the removals. The pause
    // after it gives one removal too many the time to show up in the listing.
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(track(QStringLiteral("t7"))); }));
    settle(50);
    EXPECT_EQ(filesIn(folder("tracks")),
              (std::set<QString>{QStringLiteral("t0.mp3"), QStringLiteral("t1.mp3"),
                                 QStringLiteral("t4.mp3"), QStringLiteral("t8.mp3"),
                                 QStringLiteral("t9.mp3")}));

    // What lands later goes through the same budget once the files are noted.
    writeFile(track(QStringLiteral("late")), 400, now);
    // The new 400 bytes raise the total to 1400, so t8 and t9 have to go to reach 1000 again.
    player->cacheBudget().noteFilesAdded();
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(track(QStringLiteral("t8"))); }, 3000));
    // t8 goes before t9, so the wait above can end between the two removals; a full pass makes
    // sure the listing is compared after both.
    runPass(player->cacheBudget());
    EXPECT_EQ(filesIn(folder("tracks")),
              (std::set<QString>{QStringLiteral("t0.mp3"), QStringLiteral("t1.mp3"),
                                 QStringLiteral("t4.mp3"), QStringLiteral("late.mp3")}));

    // A file the cache let go of is fetched again rather than played from nowhere.
    EXPECT_TRUE(items[7]->hasFile());
    player->addToLast(items[7]);
    // Positions count from zero: t0 and t1 were queued first, so t7 is expected at 2.
    player->setCurrent(2);
    // The check that follows does not wait, so playCurrent() itself has to notice the missing
    // file. No download can restore it here, as the API address leads nowhere useful.
    player->playCurrent({});
    EXPECT_FALSE(items[7]->hasFile());
}

TEST_F(PlayerCaches, ClearingTellsTheSizesAndKeepsOnlyWhatTheQueueNeeds) {
    const time_t now = std::time(nullptr);
    auto queued = item(QStringLiteral("queued"));
    writeFile(*queued->trackPath(), 300, now);
    writeFile(*queued->imagePath(), 30, now);
    writeFile(track(QStringLiteral("old")), 700, now);
    writeFile(folder("thumbnails") + QStringLiteral("/old.png"), 70, now);
    player->addToLast(queued);

    // An empty optional means no answer yet, which a plain size of zero could not be told from.
    std::optional<CacheBudget::Sizes> measured;
    player->cacheBudget().measure([&](CacheBudget::Sizes sizes) { measured = sizes; });
    ASSERT_TRUE(waitFor([&] { return measured.has_value(); }));
    // Audio is 300 queued plus 700 old. Covers are 30 in the queued item's image and 70 in the
    // thumbnails folder, reported as one sum.
    EXPECT_EQ(measured->audioBytes, 1000);
    EXPECT_EQ(measured->coverBytes, 100);
    EXPECT_EQ(measured->files, 4);

    std::optional<std::pair<CacheBudget::Sizes, CacheBudget::Sizes>> cleared;
    player->cacheBudget().clear([&](CacheBudget::Sizes freed, CacheBudget::Sizes left) {
        cleared = {freed, left};
    });
    ASSERT_TRUE(waitFor([&] { return cleared.has_value(); }));
    // Freed and left add up to what was measured: 700 + 300 audio and 70 + 30 covers. The queue
    // protects the item's cover as well as its track.
    EXPECT_EQ(cleared->first.audioBytes, 700);
    EXPECT_EQ(cleared->first.coverBytes, 70);
    EXPECT_EQ(cleared->first.files, 2);
    EXPECT_EQ(cleared->second.audioBytes, 300);
    EXPECT_EQ(cleared->second.coverBytes, 30);
    EXPECT_TRUE(QFile::exists(*queued->trackPath()));
    EXPECT_TRUE(QFile::exists(*queued->imagePath()));
    EXPECT_FALSE(QFile::exists(track(QStringLiteral("old"))));
}

TEST_F(Caches, TemporaryFilesOfInterruptedDownloadsGoOnceAnHourOld) {
    const time_t now = std::time(nullptr);
    // A minute past the threshold, so the time the test itself takes cannot change which side a
    // file falls on.
    const time_t old = now - CacheJanitor::kStaleAfterSeconds - 60;
    writeFile(folder("tracks") + QStringLiteral("/.a.mp3.1f2e3d4c.part"), 10, old);
    writeFile(folder("tracks") + QStringLiteral("/.b.mp3.99aa00bb.part"), 10,
              now); // a download of this run
    // Just as old as the removed files, but a finished track: age alone does not make a file
    // stale.
    writeFile(folder("tracks") + QStringLiteral("/c.mp3"), 10, old);
    writeFile(folder("images") + QStringLiteral("/x.png.0123456789abcdef0123456789abcdef.download"),
              10, old);
    writeFile(folder("thumbnails") + QStringLiteral("/.y.png.5e6f.part"), 10, old);
    // A client killed while it wrote its queue leaves the same beside the queue's file.
    const QString profile = QFileInfo(QueueArchive::defaultPath()).absolutePath();
    writeFile(profile + QStringLiteral("/.queue.cbor.77aa.part"), 10, old);
    writeFile(profile + QStringLiteral("/.settings.ini.part"), 10, old); // not one of ours
    std::optional<int> removed;
    CacheJanitor::start([&](int count) { removed = count; });
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    // The four are the old unfinished files of tracks, images, thumbnails and the queue. The
    // recent one, the finished track and the settings file are not counted.
    EXPECT_EQ(*removed, 4);
    EXPECT_FALSE(QFile::exists(profile + QStringLiteral("/.queue.cbor.77aa.part")));
    EXPECT_TRUE(QFile::exists(profile + QStringLiteral("/.settings.ini.part")));
    EXPECT_EQ(filesIn(folder("tracks")),
              (std::set<QString>{QStringLiteral(".b.mp3.99aa00bb.part"), QStringLiteral("c.mp3")}));
    EXPECT_TRUE(filesIn(folder("images")).empty());
    EXPECT_TRUE(filesIn(folder("thumbnails")).empty());
}

TEST_F(Caches, ACacheFolderRemovedWhileTheClientRunsIsMadeAgain) {
    FixtureServer server;
    // Replaces the dead address from SetUp(). The certificate file belongs with it, since the
    // server is reached over TLS with a test authority.
    c_velmor_set_setting(C_VELMOR_API_BASE, server.baseUrl().c_str());
    c_velmor_set_setting(C_VELMOR_CA_FILE, testCaFile().c_str());
    serveDownloadChain(server, "901", "ID3 audio of 901");
    const std::string png = makePng(20, 20, 0x336699);
    // The handler holds its own copy of the image, so it does not depend on the local variable
    // when a request comes in.
    server.route("/covers/901/100x100", [png](const RecordedRequest &) {
        CannedReply reply;
        reply.headers = {{"Content-Type", "image/png"}};
        reply.body = png;
        return reply;
    });
    auto first = Item::create(); // the folders exist once an item is made
    for (const char *name : {"tracks", "images", "thumbnails"})
        ASSERT_TRUE(QDir(folder(name)).removeRecursively());

    auto audio = item(QStringLiteral("901"));
    audio->setToken(QStringLiteral("tok"));
    bool done = false;
    audio->downloadFile([&](const std::shared_ptr<Item> &) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(audio->hasFile());
    EXPECT_TRUE(QFile::exists(*audio->trackPath()));

    auto cover = item(QStringLiteral("901"));
    cover->setCoverUri(
        Url::fromString(QString::fromStdString(server.baseUrl() + "/covers/901/100x100")));
    // No callback is passed for the cover, so the test polls the item until the image appears. By
    // then the thumbnail must already be on disk, because the next check does not wait.
    cover->downloadSmallImage();
    ASSERT_TRUE(waitFor([&] { return cover->coverImage().has_value(); }));
    EXPECT_TRUE(QFile::exists(*cover->thumbnailPath()));
}

} // namespace
