// PlayerController on a scripted engine whose finish events and playback state the tests drive
// exactly, with the service's side (radio, download addresses, reports) on the fixture server.
#include "DownloadChain.h"
#include "FixtureServer.h"
#include "ScriptedPlayerBackend.h"
#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "cVelmorMusic.h"
#include "model/Item.h"
#include "platform/NotificationCenter.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/Profile.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace velmor;
using namespace velmor::test;
using EndReason = PlayerBackend::EndReason;

// GoogleTest finds PrintTo() by argument-dependent lookup, so it has to stand in the namespace of
// QString, which these macros open when Qt is built with one. With it, failed comparisons show
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// One directory serves the whole process, so audio and covers cached by one test are still there
// for the next. A test that counts fetches therefore needs track ids that no other test has
// cached.
QTemporaryDir &profileDir() {
    static QTemporaryDir dir;
    return dir;
}

// The library logs from the workers that call it, so the kept lines are guarded.
std::mutex g_loggedMutex;
std::vector<QString> g_logged; // guarded by g_loggedMutex

// Returns a copy, so callers can go through the lines without holding the lock while workers keep
// logging.
std::vector<QString> logged() {
    std::lock_guard lock(g_loggedMutex);
    return g_logged;
}

// Replaces Qt's own message output: lines of the "velmor" category are kept and the rest are
// dropped. Nothing in here may log, since the mutex is not recursive and the handler would be
// entered again.
void keepLog(QtMsgType, const QMessageLogContext &context, const QString &message) {
    // Qt may pass a null category, so the pointer is tested before it is compared.
    if (context.category && QByteArray(context.category) == "velmor") {
        std::lock_guard lock(g_loggedMutex);
        g_logged.push_back(message);
    }
}

// The item already has its address, so the controller can start it without asking the server. The
// scripted engine only records the address, and address() below has to build the same text for the
// comparisons to hold.
std::shared_ptr<Item> playableItem(const QString &id, const QString &title = QString()) {
    auto item = Item::create();
    item->setItemId(id);
    item->setToken(QStringLiteral("tok"));
    // Only a null title gets the default. An empty but non-null one stays empty, which the
    // late-cover test relies on.
    item->setTitle(title.isNull() ? QStringLiteral("Track ") + id : title);
    item->setSubtitle(QStringLiteral("Artist ") + id);
    item->setAlbumTitle(QStringLiteral("Album ") + id);
    item->setDownloadURL(
        Url::fromString(QStringLiteral("https://media.example/") + id + QStringLiteral(".mp3")));
    item->setHasDownloadURL(true);
    return item;
}

// An item that has to ask the service for its address.
std::shared_ptr<Item> remoteItem(const std::string &id) {
    auto item = Item::create();
    item->setItemId(QString::fromStdString(id));
    item->setToken(QStringLiteral("tok"));
    return item;
}

// SetUp() and TearDown() are written to be called in pairs. The table tests call them again for
// each case, so that every row starts with a new application, engine and server.
class Controller : public ::testing::Test {
  public:
    // The derived fixtures inherit this, so it runs again before the first test of each of them
    // and sets the same values.
    static void SetUpTestSuite() {
        qputenv("VELMOR_TOKEN_STORE", "file");
        Profile::setDirectory(profileDir().path());
        qInstallMessageHandler(keepLog);
    }

    void SetUp() override {
        server = std::make_unique<FixtureServer>();
        // The address changes with every new server, so it is set before the application is built.
        c_velmor_set_setting(C_VELMOR_API_BASE, server->baseUrl().c_str());
        c_velmor_set_setting(C_VELMOR_CA_FILE, testCaFile().c_str());
        server->route("/rotor/station/user%3Aonyourwave/tracks",
                      jsonReply(R"({"result":{"sequence":[{"track":{"id":"r1","title":"Radio 1"}},
                                                           {"track":{"id":"r2","title":"Radio 2"}}]}})"));
        engine = nullptr; // the engine is made at the player's first use
        // The factory runs when the player first needs an engine, not here. It hands ownership
        // over and keeps a plain pointer through which the test drives the engine.
        app = std::make_unique<AppDelegate>([this](QString *) {
            auto backend = std::make_unique<ScriptedPlayerBackend>();
            // Copied when the engine is made, so a later change of engineQueues has no effect on
            // an engine that already exists.
            backend->queuesNext = engineQueues;
            engine = backend.get();
            return backend;
        });
        player = app->player();
        {
            std::lock_guard lock(g_loggedMutex);
            // Cleared after the application is built, so logged() holds only lines from the test
            // itself, not those of the start or of an earlier case.
            g_logged.clear();
        }
    }
    // The application goes first, then pending events get 20 ms to run out, and the server goes
    // last, so nothing still talks to a server that is gone. Until the next SetUp(), player and
    // engine point to destroyed objects.
    void TearDown() override {
        app.reset();
        settle(20);
        server.reset();
    }

    // Appends without starting anything: current stays where it was, and loaded() stays "" until
    // something is played.
    void queue(std::initializer_list<const char *> ids) {
        for (const char *id : ids)
            player->addToLast(playableItem(QString::fromLatin1(id)));
    }
    // The last address handed to the engine, or "" when nothing was loaded.
    std::string loaded() const {
        // There is no engine until the player is first used, which counts as nothing loaded.
        if (!engine)
            return "";
        // Searches from the newest call backwards. "load X paused" gives X: the text after the
        // five characters of "load ", up to the next space. Without a second space, find() returns
        // npos and the substring runs to the end.
        for (auto it = engine->calls.rbegin(); it != engine->calls.rend(); ++it)
            if (it->rfind("load ", 0) == 0)
                return it->substr(5, it->find(' ', 5) - 5);
        return "";
    }
    size_t loads() const {
        if (!engine)
            return 0;
        // Counts every load since SetUp(), including repeated loads of the same address.
        return static_cast<size_t>(
            std::count_if(engine->calls.begin(), engine->calls.end(),
                          [](const std::string &c) { return c.rfind("load ", 0) == 0; }));
    }
    static std::string address(const char *id) {
        return std::string("https://media.example/") + id + ".mp3";
    }
    // The playing entry opens and then ends for this reason.
    void finish(EndReason reason, double durationSeconds = 180) {
        // The entry is opened first because an end without it means that the entry failed while
        // opening. The pauses let the controller handle each event before the next one comes.
        engine->open(durationSeconds);
        settle(20);
        engine->end(reason);
        settle(30);
    }
    size_t radioRequests() const {
        size_t n = 0;
        // Each comparison adds 0 or 1. The path is compared in its percent-encoded form, as the
        // server records it.
        for (const auto &r : server->requests())
            n += r.path() == "/rotor/station/user%3Aonyourwave/tracks";
        return n;
    }

    std::unique_ptr<FixtureServer> server;
    std::unique_ptr<AppDelegate> app;
    // Both pointers are borrowed: the player comes from app, and the engine belongs to whoever
    // received it from the factory.
    PlayerController *player = nullptr;
    ScriptedPlayerBackend *engine = nullptr;
    bool engineQueues = false; // whether the engine takes the next entry ahead (gapless)
};

TEST_F(Controller, ANewControllerHasNothingToPlay) {
    EXPECT_TRUE(player->playlist().empty());
    EXPECT_EQ(player->current(), -1);
    EXPECT_FALSE(player->repeat());
    EXPECT_FALSE(player->userStop());
    bool done = false;
    // With no current item there is nothing to start, so the callback is dropped, not called, and
    // the engine gets no load.
    player->playCurrent([&] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_EQ(loads(), 0u);
    ASSERT_TRUE(player->timer());
    EXPECT_TRUE(player->timer()->repeats());
    // The tests call timerTick() themselves, so none of them has to wait ten seconds for this
    // timer.
    EXPECT_EQ(player->timer()->timeInterval(), 10.0);
}

// The engine is made with the sound output of the settings ("audioOutput"), unless the
// environment names one (a test or a headless run silences it so), and "auto" when neither does.
TEST_F(Controller, TheSoundOutputComesFromTheSettings) {
    struct Case {
        const char *environment; // null: unset
        const char *setting;     // null: none stored
        const char *engineGets;
    };
    const Case cases[] = {
        {nullptr, "pulse", "pulse"},
        {"null", "pulse", "null"},
        {"alsa", nullptr, "alsa"},
        {nullptr, nullptr, "auto"},
    };
    // The variable belongs to the whole process, so its value is kept here and put back after the
    // loop.
    const QByteArray environmentBefore = qgetenv("VELMOR_AUDIO_OUTPUT");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.environment ? c.environment : "(unset)") + " / " +
                     (c.setting ? c.setting : "(none)"));
        // GoogleTest has already started an application with other settings. It goes away before
        // the environment and the stored setting change, because the choice is made while the
        // application starts.
        TearDown();
        if (c.environment)
            qputenv("VELMOR_AUDIO_OUTPUT", c.environment);
        else
            qunsetenv("VELMOR_AUDIO_OUTPUT");
        if (c.setting)
            UserDefaults::standard().setString(QString::fromLatin1(c.setting),
                                               QStringLiteral("audioOutput"));
        else
            UserDefaults::standard().removeObjectForKey(QStringLiteral("audioOutput"));
        MoviePlayerController::setDefaultAudioOutput(QString()); // what an earlier start chose
        SetUp();                                                 // the application starts
        // Only EXPECT is used in the loop, so a failing row does not leave the test before the
        // settings are put back below.
        EXPECT_EQ(MoviePlayerController::defaultBackendOptions().audioOutput, c.engineGets);
    }
    UserDefaults::standard().removeObjectForKey(QStringLiteral("audioOutput"));
    qputenv("VELMOR_AUDIO_OUTPUT", environmentBefore);
    // The later tests run with the silent output again.
    MoviePlayerController::setDefaultAudioOutput(QStringLiteral("null"));
}

// Each row states the position, the order and the last loaded address together, because a move can
// get one of them right and another wrong.
TEST_F(Controller, QueueMoves) {
    struct Case {
        const char *what;
        int startAt;
        std::function<void(Controller &)> act;
        int current;
        std::vector<std::string> order; // the queue afterwards
        std::string loaded;             // what the engine was given last, "" for nothing
    };
    // Play on top inserts at the current position: at 2 the new item takes row 2 and c moves to 3,
    // and with nothing current (-1) it goes to row 0. Play next inserts one further on, so -1
    // gives row 0 and 2 gives row 3. In both cases -1 must not be used as an index.
    const std::vector<Case> cases = {
        {"next on the last item stays there and plays nothing",
         2,
         [](Controller &t) { t.player->next(); },
         2,
         {"a", "b", "c"},
         ""},
        {"next pressed again and again at the end keeps the position on the last item",
         2,
         [](Controller &t) {
             // Three presses, because a position that crept forward by one each time would stand
             // at 5 by now.
             for (int i = 0; i < 3; ++i)
                 t.player->next();
         },
         2,
         {"a", "b", "c"},
         ""},
        {"prev after next at the end plays the one before the last",
         2,
         [](Controller &t) {
             // next() leaves the position at 2, so prev() goes to 1 and plays b. Had next() moved
             // to 3, prev() would only return to c.
             t.player->next();
             t.player->prev();
         },
         1,
         {"a", "b", "c"},
         address("b")},
        {"prev at the first item plays it again",
         0,
         [](Controller &t) { t.player->prev(); },
         0,
         {"a", "b", "c"},
         address("a")},
        {"play on top with nothing current",
         -1,
         [](Controller &t) { t.player->addToTopAndPlay(playableItem(QStringLiteral("n")), {}); },
         0,
         {"n", "a", "b", "c"},
         address("n")},
        {"play on top at position 2",
         2,
         [](Controller &t) { t.player->addToTopAndPlay(playableItem(QStringLiteral("n")), {}); },
         2,
         {"a", "b", "n", "c"},
         address("n")},
        {"play next with nothing current",
         -1,
         [](Controller &t) { t.player->addAfterCurrent(playableItem(QStringLiteral("n"))); },
         -1,
         {"n", "a", "b", "c"},
         ""},
        {"play next on the last item after next at the end appends",
         2,
         [](Controller &t) {
             // The position is still 2 after next(), so the new item goes to row 3, the end of the
             // queue.
             t.player->next();
             t.player->addAfterCurrent(playableItem(QStringLiteral("n")));
         },
         2,
         {"a", "b", "c", "n"},
         ""},
        {"a position set outside the queue is none: play on top goes first",
         2,
         [](Controller &t) {
             // 7 lies outside a queue of three, so the position becomes -1 and the new item goes
             // to row 0, not to row 7 or the end.
             t.player->setCurrent(7);
             t.player->addToTopAndPlay(playableItem(QStringLiteral("n")), {});
         },
         0,
         {"n", "a", "b", "c"},
         address("n")},
        {"next with repeat starts again",
         2,
         [](Controller &t) {
             t.player->setRepeat(true);
             t.player->next();
         },
         0,
         {"a", "b", "c"},
         address("a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new application gives an empty queue and an engine without calls, so loaded() can only
        // show what this row did.
        TearDown();
        SetUp();
        queue({"a", "b", "c"});
        player->setCurrent(c.startAt);
        // The checks follow without a wait: items that have their address are loaded before the
        // call returns.
        c.act(*this);
        EXPECT_EQ(player->current(), c.current);
        std::vector<std::string> order;
        for (const auto &item : player->playlist())
            order.push_back(item->itemId()->toStdString());
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(loaded(), c.loaded);
    }
}

// Queue a to e with c (position 2) playing; each edit keeps current and playing on the items
// they named, stops only when the playing item goes, and announces itself once.
TEST_F(Controller, QueueEditsKeepCurrentAndPlayingOnTheirItems) {
    // current and playing are separate fields because they part ways: after the playing item is
    // removed, current names a row while playing is -1.
    struct Case {
        const char *what;
        std::function<void(Controller &)> act;
        std::vector<std::string> order;
        int current;
        int playing;
        std::string nowPlaying; // "" for nothing
        int announced;          // queueChanged() signals
    };
    // Rows shift with the edit. Removing row 0 takes c from 2 to 1, and inserting at 0 or at 2
    // takes it to 3. The target of a move is the row in the finished list: moveItem(2, 4) puts c
    // at 4, and moveItem(0, 4) takes a out first, so c slides to 1.
    const std::vector<Case> cases = {
        {"remove above the playing item",
         [](Controller &t) { t.player->removeAt(0); },
         {"b", "c", "d", "e"},
         1,
         1,
         "c",
         1},
        {"remove below it",
         [](Controller &t) { t.player->removeAt(4); },
         {"a", "b", "c", "d"},
         2,
         2,
         "c",
         1},
        {"remove the playing item: it stops, current names the next",
         [](Controller &t) { t.player->removeAt(2); },
         {"a", "b", "d", "e"},
         2,
         -1,
         "",
         1},
        {"remove out of range changes nothing",
         [](Controller &t) {
             // 5 is the first row past a queue of five and -1 is the value for no row. Both are
             // ignored, and no change is announced.
             t.player->removeAt(5);
             t.player->removeAt(-1);
         },
         {"a", "b", "c", "d", "e"},
         2,
         2,
         "c",
         0},
        {"insert before it",
         [](Controller &t) { t.player->insertAt(0, playableItem(QStringLiteral("n"))); },
         {"n", "a", "b", "c", "d", "e"},
         3,
         3,
         "c",
         1},
        {"insert at its own position pushes it back",
         [](Controller &t) { t.player->insertAt(2, playableItem(QStringLiteral("n"))); },
         {"a", "b", "n", "c", "d", "e"},
         3,
         3,
         "c",
         1},
        {"insert after it",
         [](Controller &t) { t.player->insertAt(3, playableItem(QStringLiteral("n"))); },
         {"a", "b", "c", "n", "d", "e"},
         2,
         2,
         "c",
         1},
        {"insert past the end appends",
         [](Controller &t) { t.player->insertAt(99, playableItem(QStringLiteral("n"))); },
         {"a", "b", "c", "d", "e", "n"},
         2,
         2,
         "c",
         1},
        {"move the playing item down",
         [](Controller &t) { t.player->moveItem(2, 4); },
         {"a", "b", "d", "e", "c"},
         4,
         4,
         "c",
         1},
        {"move one from above it to below it",
         [](Controller &t) { t.player->moveItem(0, 4); },
         {"b", "c", "d", "e", "a"},
         1,
         1,
         "c",
         1},
        {"move one from below it to above it",
         [](Controller &t) { t.player->moveItem(4, 0); },
         {"e", "a", "b", "c", "d"},
         3,
         3,
         "c",
         1},
        {"clear", [](Controller &t) { t.player->clear(); }, {}, -1, -1, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        queue({"a", "b", "c", "d", "e"});
        player->setCurrent(2);
        player->playCurrent({});
        // The entry has to be open for the playback state to read as playing, which the checks
        // after the edit rely on.
        engine->open(100);
        settle(20);
        int announced = 0;
        // Connected after the queue is filled and started, so only the signals of the edit itself
        // are counted.
        QObject::connect(player, &PlayerController::queueChanged, player, [&] { ++announced; });
        c.act(*this);
        settle(20);
        std::vector<std::string> order;
        for (const auto &item : player->playlist())
            order.push_back(item->itemId()->toStdString());
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(player->current(), c.current);
        EXPECT_EQ(player->playing(), c.playing);
        // nowPlaying() is null once the playing item is removed or the queue cleared, so it is
        // tested before its id is read.
        EXPECT_EQ(player->nowPlaying() ? player->nowPlaying()->itemId()->toStdString() : "",
                  c.nowPlaying);
        EXPECT_EQ(announced, c.announced);
        const bool stopped = c.nowPlaying.empty();
        EXPECT_EQ(player->playbackState() == MoviePlayerController::PlaybackStatePlaying, !stopped);
        // Stopping also has to clear what the desktop shows, or it would go on naming a track that
        // is gone.
        if (stopped) {
            EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().title, QString());
        }
        // The playing row and the playing item are reported separately, so they are checked
        // against each other.
        if (c.playing >= 0) {
            EXPECT_EQ(player->playlist()[static_cast<size_t>(c.playing)], player->nowPlaying());
        }
    }
}

// A track queued twice: the row that plays is told by its position, not by the item.
TEST_F(Controller, RemovingTheOtherCopyOfThePlayingItemKeepsItPlaying) {
    // The same object goes into rows 1 and 2, so a search by item would find row 1 although row 2
    // plays.
    auto twice = playableItem(QStringLiteral("twice"));
    player->addToLast(playableItem(QStringLiteral("a")));
    player->addToLast(twice);
    player->addToLast(twice);
    player->setCurrent(2);
    player->playCurrent({});
    engine->open(100);
    settle(20);
    // Removes the copy that does not play. The queue is now a, twice, and the playing row slides
    // from 2 to 1.
    player->removeAt(1);
    EXPECT_EQ(player->playing(), 1);
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(player->nowPlaying(), twice);
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePlaying);
    // The first call removes a, which brings the playing item to row 0. The second removes the
    // playing item itself, and the queue is empty.
    player->removeAt(0);
    player->removeAt(0);
    EXPECT_EQ(player->nowPlaying(), nullptr);
    EXPECT_EQ(player->current(), -1);
}

// The removed item was still asking for its address: when the address comes, nothing starts.
TEST_F(Controller, AnItemRemovedWhileItPreparesNeverStarts) {
    // The address reply is held back for 300 ms, which leaves time to remove the item while it is
    // awaited.
    serveDownloadChain(*server, "slow", "ID3 audio of slow", {.infoDelayMs = 300});
    player->addToTopAndPlay(remoteItem("slow"), {});
    // Once the server has seen the request, the item is certain to be waiting for its address.
    ASSERT_TRUE(waitFor([&] { return server->requestCount() >= 1; }));
    player->removeAt(0);
    // Longer than the delay of 300 ms, so the late address has arrived before the checks.
    settle(700);
    EXPECT_EQ(loads(), 0u);
    EXPECT_EQ(player->nowPlaying(), nullptr);
    EXPECT_TRUE(player->playlist().empty());
}

TEST_F(Controller, APlayableItemPlaysAndCallsDoneBeforeReturning) {
    auto item = playableItem(QStringLiteral("a"));
    bool done = false;
    // The item is in no queue: it can be prepared and played without being added first. Its
    // address is known, so all of this happens before the call returns.
    player->preparePlayItem(item, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(loaded(), address("a"));
    EXPECT_EQ(player->nowPlaying(), item);
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().title,
              QStringLiteral("Track a"));
}

// At the end of row 2 two items still follow, rows 3 and 4, and the radio is left alone. At the
// end of row 3 only row 4 follows, so the radio is asked once, and its two tracks bring the queue
// from five items to seven.
TEST_F(Controller, AnItemEndingMovesOnAndRefillsWhenAtMostOneIsLeft) {
    queue({"0", "1", "2", "3", "4"});
    player->setCurrent(2);
    player->playCurrent({});
    finish(EndReason::Ended);
    EXPECT_EQ(player->current(), 3);
    EXPECT_EQ(loaded(), address("3"));
    EXPECT_EQ(radioRequests(), 0u);

    finish(EndReason::Ended);
    EXPECT_EQ(player->current(), 4);
    EXPECT_EQ(loaded(), address("4"));
    // The next item starts at once, while the radio's tracks arrive later and have to be waited
    // for.
    ASSERT_TRUE(waitFor([&] { return player->playlist().size() == 7; }));
    EXPECT_EQ(radioRequests(), 1u);
    EXPECT_EQ(player->playlist()[5]->itemId(), QStringLiteral("r1"));
    EXPECT_EQ(player->playlist()[6]->itemId(), QStringLiteral("r2"));
    // The controller's token is the one the queued items carry.
    EXPECT_EQ(player->token(), QStringLiteral("tok"));
    EXPECT_THAT(logged(),
                ::testing::Contains(QStringLiteral("playbackFinished. Reason: Playback Ended")));
}

// Regression: the queue was refilled at its end and playback stopped there.
TEST_F(Controller, ALoneItemEndingAsksTheRadioAndItsFirstTrackPlays) {
    // Returns the address the engine is expected to receive once the controller has asked the
    // service for the track.
    const std::string r1 = serveDownloadChain(*server, "r1", "ID3 audio of r1");
    queue({"only"});
    player->setCurrent(0);
    player->playCurrent({});
    // Nothing follows, so the controller has to wait for the radio's reply and then move from row
    // 0 to row 1, not stop with a filled queue.
    finish(EndReason::Ended);
    ASSERT_TRUE(waitFor([&] { return loaded() == r1; }));
    EXPECT_EQ(radioRequests(), 1u);
    EXPECT_EQ(player->playlist().size(), 3u);
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(player->playing(), 1);
    EXPECT_EQ(player->nowPlaying()->itemId(), QStringLiteral("r1"));
}

// A server error in place of an address, which makes the item that asked fail to load.
CannedReply failing() {
    CannedReply reply;
    reply.status = 500;
    return reply;
}

// The queue moving on skips what does not load: an address that does not resolve, or an entry
// the engine cannot play; it stops, saying so, only when nothing after it loads.
TEST_F(Controller, MovingOnSkipsTracksThatDoNotLoad) {
    const std::string r2 = serveDownloadChain(*server, "r2", "ID3 audio of r2");
    server->route("/tracks/r1/download-info", failing());
    bool stoppedForGood = false;
    QObject::connect(player, &PlayerController::nothingLeftToPlay, player,
                     [&] { stoppedForGood = true; });
    queue({"only"});
    player->setCurrent(0);
    player->playCurrent({});
    finish(EndReason::Ended); // the radio brings r1 (its address fails) and r2
    ASSERT_TRUE(waitFor([&] { return loaded() == r2; }));
    // Row 1 is r1. It is marked as failed and stays in the queue, so the position goes on to 2.
    EXPECT_TRUE(player->hasFailedToLoad(player->playlist()[1]));
    EXPECT_EQ(player->current(), 2);
    EXPECT_FALSE(stoppedForGood);

    engine->end(EndReason::Error, "cannot decode"); // r2 fails while opening; nothing follows
    EXPECT_TRUE(waitFor([&] { return stoppedForGood; }));
    EXPECT_TRUE(player->hasFailedToLoad(player->playlist()[2]));
    // The position stays on the last item tried and does not run past the end.
    EXPECT_EQ(player->current(), 2);
}

TEST_F(Controller, NothingLoadingAtAllStopsOnceAndSaysSo) {
    // These items only learn that they cannot load by asking, so the controller has to try and
    // drop them one after another.
    for (const char *id : {"x1", "x2", "x3"})
        server->route(std::string("/tracks/") + id + "/download-info", failing());
    int stops = 0;
    QObject::connect(player, &PlayerController::nothingLeftToPlay, player, [&] { ++stops; });
    player->addToLast(playableItem(QStringLiteral("a")));
    for (const char *id : {"x1", "x2", "x3"})
        player->addToLast(remoteItem(id));
    player->setCurrent(0);
    player->playCurrent({});
    finish(EndReason::Ended);
    ASSERT_TRUE(waitFor([&] { return stops == 1; }));
    // Room for a second signal, which would mean that the search for a playable item had begun
    // again.
    settle(100);
    EXPECT_EQ(stops, 1);
    // The one load is that of a. None of the failing items reaches the engine, because they never
    // get an address.
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(player->current(), 3);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_TRUE(player->hasFailedToLoad(player->playlist()[i]));
}

// Without a sound output every track would fail alike: none is blamed and none skipped.
TEST_F(Controller, ASoundOutputThatCannotOpenIsNoFaultOfTheTrack) {
    bool noOutput = false;
    QObject::connect(player, &MoviePlayerController::audioOutputFailed, player,
                     [&] { noOutput = true; });
    queue({"a", "b"});
    player->setCurrent(0);
    // Row 0 was only made current and never started, so the single load counted below is that of
    // b.
    player->next(); // a move on, which would skip a track that failed
    engine->end(EndReason::NoAudioOutput, "audio output initialization failed");
    EXPECT_TRUE(waitFor([&] { return noOutput; }));
    settle(50); // room for a wrong blame or skip to show
    EXPECT_TRUE(player->hasAudioOutputFailed());
    EXPECT_FALSE(player->hasFailedToLoad(player->playlist()[1]));
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(loads(), 1u);
}

// Only an entry that runs to its end moves the queue. A stop is the listener's wish, and after an
// error during playback the position stays on the item.
TEST_F(Controller, TheEndAfterAStopOrAnErrorDoesNotMoveOn) {
    struct Case {
        const char *what;
        bool stopFirst;
        EndReason reason;
        QString logLine;
    };
    // After stop() the logged line reads the same as for a natural end, so the log text does not
    // tell the two apart. The row for the stop does not use its reason, since the engine is not
    // told to end there.
    for (const Case &c : {Case{"stopped", true, EndReason::Stopped,
                               QStringLiteral("playbackFinished. Reason: Playback Ended")},
                          Case{"error", false, EndReason::Error,
                               QStringLiteral("playbackFinished. Reason: Playback Error")}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        queue({"a", "b", "c"});
        player->setCurrent(0);
        player->playCurrent({});
        engine->open(100);
        settle(20);
        if (c.stopFirst)
            player->stop();
        else
            engine->end(c.reason);
        settle(30);
        EXPECT_EQ(player->current(), 0);
        EXPECT_EQ(loads(), 1u);
        EXPECT_EQ(radioRequests(), 0u);
        std::vector<QString> finishes;
        for (const QString &line : logged())
            if (line.startsWith(QStringLiteral("playbackFinished")))
                finishes.push_back(line);
        // Compared as a whole list, so a finish that is handled twice fails the test as well.
        EXPECT_EQ(finishes, std::vector<QString>{c.logLine});
    }
}

TEST_F(Controller, RemoteControl) {
    queue({"a", "b"});
    player->setCurrent(0);
    player->playCurrent({});
    engine->open(100);
    settle(20);
    // Sends the event through the application, the way a remote control key arrives, and gives the
    // result time to settle.
    auto send = [&](int subtype) {
        app->remoteControlReceivedWithEvent({RemoteControlEvent::TypeRemoteControl, subtype});
        settle(20);
    };
    ASSERT_EQ(player->currentPlaybackRate(), 1.0);
    send(RemoteControlEvent::SubtypeTogglePlayPause);
    EXPECT_EQ(player->currentPlaybackRate(), 0.0);
    send(RemoteControlEvent::SubtypeTogglePlayPause);
    EXPECT_EQ(player->currentPlaybackRate(), 1.0);
    send(RemoteControlEvent::SubtypePause);
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePaused);
    send(RemoteControlEvent::SubtypePlay);
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePlaying);
    // The subtype alone is not enough: with a type of 0 the event is ignored and the position
    // stays at 0.
    app->remoteControlReceivedWithEvent(
        {0, RemoteControlEvent::SubtypeNextTrack}); // not a remote event
    EXPECT_EQ(player->current(), 0);
    send(RemoteControlEvent::SubtypeNextTrack);
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(loaded(), address("b"));
    send(RemoteControlEvent::SubtypeNextTrack); // on the last item: it stays, nothing new plays
    EXPECT_EQ(player->current(), 1);
    // One load for a and one for b. Next on the last item adds none.
    EXPECT_EQ(loads(), 2u);
    send(RemoteControlEvent::SubtypePreviousTrack);
    EXPECT_EQ(player->current(), 0);
    send(RemoteControlEvent::SubtypeNextTrack);
    EXPECT_EQ(player->current(), 1);

    // Stop, then play: the item plays again, and its end does not move the queue.
    engine->open(100);
    settle(20);
    send(RemoteControlEvent::SubtypeStop);
    EXPECT_TRUE(player->userStop());
    send(RemoteControlEvent::SubtypePlay);
    // Play after the stop begins the item afresh, and the new entry has to open again.
    engine->open(100);
    settle(20);
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePlaying);
    engine->end(EndReason::Ended);
    settle(30);
    EXPECT_EQ(player->current(), 1);
}

// The fixed sign and ts make the audio paths predictable, and audioFetched() depends on exactly
// these two values.
void serveAudio(FixtureServer &server, const std::vector<std::string> &ids) {
    for (const std::string &id : ids)
        serveDownloadChain(server, id, "ID3 audio of " + id, {.sign = "abc", .ts = "7"});
}

// The ids whose audio was fetched, in order.
std::vector<std::string> audioFetched(const FixtureServer &server) {
    const std::string prefix = "/get-mp3/abc/7/", suffix = ".mp3";
    std::vector<std::string> ids;
    for (const auto &r : server.requests())
        if (r.path().rfind(prefix, 0) == 0)
            ids.push_back(
                r.path().substr(prefix.size(), r.path().size() - prefix.size() - suffix.size()));
    return ids;
}

TEST_F(Controller, PrefetchCoversTheCurrentItemAndThoseAfterIt) {
    const std::vector<std::string> ids = {"pf-0", "pf-1", "pf-2", "pf-3", "pf-4"};
    serveAudio(*server, ids);
    for (const auto &id : ids)
        player->addToLast(remoteItem(id));
    // Row 1 is current, so row 0 lies behind the position and is the one item that must not be
    // fetched.
    player->setCurrent(1);
    player->playItem(player->playlist()[1]);
    // Starting an item arms a timer that fires once after ten seconds. The test fires it by hand
    // and does not wait for it.
    auto prefetch = player->downloadPlaylist();
    ASSERT_TRUE(prefetch && prefetch->isValid());
    EXPECT_FALSE(prefetch->repeats());
    EXPECT_EQ(prefetch->timeInterval(), 10.0);
    prefetch->fire();
    // A fetched reply is a file only once it is written and renamed into place: wait for that.
    ASSERT_TRUE(waitFor([&] {
        const auto &queue = player->playlist();
        return std::all_of(queue.begin() + 1, queue.end(),
                           [](const std::shared_ptr<Item> &item) { return item->hasFile(); });
    }));
    settle(100); // room for a wrong fetch of the item before the current one
    // The order matters too: the current item is fetched first, then the others in queue order.
    EXPECT_EQ(audioFetched(*server), (std::vector<std::string>{"pf-1", "pf-2", "pf-3", "pf-4"}));
    EXPECT_FALSE(player->playlist()[0]->hasFile());
}

TEST_F(Controller, ASecondStartWithinTenSecondsRunsThePendingPrefetch) {
    serveAudio(*server, {"s-0", "s-1"});
    player->addToLast(remoteItem("s-0"));
    player->addToLast(remoteItem("s-1"));
    player->setCurrent(0);
    player->playItem(player->playlist()[0]);
    auto first = player->downloadPlaylist();
    // The position changes before the second start. The prefetch that the start brings forward
    // reads the current position, so it begins with s-1 and not with s-0, for which it was armed.
    player->setCurrent(1);
    player->playItem(player->playlist()[1]);
    // The first timer has done its work and is spent, and the second start has armed one of its
    // own.
    EXPECT_FALSE(first->isValid());
    ASSERT_NE(player->downloadPlaylist(), first);
    EXPECT_TRUE(player->downloadPlaylist()->isValid());
    // The pending prefetch ran for the position that is current now.
    ASSERT_TRUE(waitFor([&] { return !audioFetched(*server).empty(); }));
    EXPECT_EQ(audioFetched(*server).front(), "s-1");
}

// Regression: a prefetch that came due while the next item was still resolving took over the
// completion that would have played it, so the listener's choice never started.
TEST_F(Controller, APrefetchDueWhileTheNextItemPreparesLetsItPlay) {
    // The delay of 300 ms keeps b-1 waiting for its address long enough for the prefetch to come
    // due in between.
    const std::string resolved = serveDownloadChain(*server, "b-1", "ID3 audio of b-1",
                                                    {.sign = "abc", .ts = "7", .infoDelayMs = 300});
    player->addToLast(playableItem(QStringLiteral("a")));
    player->addToLast(remoteItem("b-1"));
    player->setCurrent(0);
    player->playCurrent({});
    // Taken now, because the next start replaces the timer that downloadPlaylist() returns.
    auto prefetch = player->downloadPlaylist();
    player->next(); // b-1 starts resolving
    ASSERT_TRUE(waitFor([&] { return server->requestCount() >= 1; }));
    // Prefetch and start now want the same item at the same time, and the start still has to get
    // its completion.
    prefetch->fire();
    ASSERT_TRUE(waitFor([&] { return loaded() == resolved; }));
    EXPECT_EQ(player->nowPlaying(), player->playlist()[1]);
}

// The playing item starts again after the cache let its file go, so it asks for its address
// anew; the prefetch its previous start armed comes due meanwhile and fetches the same item. The
// prefetch must not take over the completion that starts it.
TEST_F(Controller, APrefetchOfTheItemThatResolvesToStartAgainLetsItStart) {
    const std::string resolved = serveDownloadChain(*server, "again", "ID3 audio of again",
                                                    {.sign = "abc", .ts = "7", .infoDelayMs = 300});
    player->addToLast(remoteItem("again"));
    player->setCurrent(0);
    player->playCurrent({});
    // The first start has no file yet and plays from the address the service gave.
    ASSERT_TRUE(waitFor([&] { return loaded() == resolved; }));
    const std::shared_ptr<Item> item = player->playlist()[0];
    // Brings the audio into the cache, so that the second start has a file to play.
    player->downloadPlaylist()->fire();
    ASSERT_TRUE(waitFor([&] { return item->hasFile(); }));
    player->playCurrent({}); // from the cache, and a new prefetch armed
    // Checked without a wait: an item with a cached file needs no reply from the service and is
    // loaded at once.
    ASSERT_EQ(loads(), 2u);
    auto prefetch = player->downloadPlaylist();
    ASSERT_TRUE(prefetch && prefetch->isValid());

    ASSERT_TRUE(QFile::remove(*item->trackPath()));
    // Counted before the start, so the wait below ends with a request that this start has sent.
    const size_t asked = server->requestCount();
    player->playCurrent({});
    ASSERT_TRUE(waitFor([&] { return server->requestCount() > asked; }));
    prefetch->fire(); // while the address is on its way
    ASSERT_TRUE(waitFor([&] { return loads() == 3; })) << "the item never started again";
    // The address from the service and not the path of the removed file.
    EXPECT_EQ(loaded(), resolved);
    EXPECT_EQ(player->nowPlaying(), item);
    // The prefetch still brings the file back into the cache.
    EXPECT_TRUE(waitFor([&] { return item->hasFile(); }));
}

TEST_F(Controller, ReportsWhilePlayingWithAFreshPlayIdEachTime) {
    // With 0 stored, the account id is unknown, and the first report has to ask the service for
    // it.
    UserDefaults::standard().setInteger(0, QStringLiteral("uid"));
    server->route("/account/status", jsonReply(R"({"result":{"account":{"uid":4242}}})"));
    server->route("/play-audio", jsonReply(R"({"result":"ok"})"));
    queue({"rep"});
    player->setCurrent(0);
    player->playCurrent({});

    player->timerTick(); // preparing: not playing yet
    // The fraction is cut off, not rounded: 215.9 seconds appear in the report as 215.
    engine->open(215.9);
    engine->setProperty(PlayerBackend::Property::CachedUntil, 100.7);
    settle(30);
    // Two ticks while playing give two reports. The tick before the entry opened and the one after
    // the pause give none.
    player->timerTick();
    player->timerTick();
    player->pause();
    player->timerTick();
    auto reports = [&] {
        std::vector<RecordedRequest> found;
        for (const auto &r : server->requests())
            if (r.path() == "/play-audio")
                found.push_back(r);
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return reports().size() == 2; }));
    // Room for a wrong third report to arrive.
    settle(200);
    auto sent = reports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("uid")), 4242);
    size_t uidRequests = 0;
    for (const auto &r : server->requests())
        uidRequests += r.path() == "/account/status";
    // Two reports but one question: the account id is asked for once and serves both.
    EXPECT_EQ(uidRequests, 1u);
    const std::regex body(
        "from=cVelmorMusic&uid=4242&track-id=rep&play-id=([-0-9a-f]{36})&track-length-seconds=215"
        "&total-played-seconds=(\\d+)&client-now=([^&]+)&timestamp=([^&]+)");
    std::set<std::string> playIds;
    // The requests were copied into sent, so the matches refer to bodies that stay in place
    // throughout the loop.
    for (const auto &r : sent) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(r.body, match, body)) << r.body;
        playIds.insert(match[1]);
        // The two fields have different names but carry the same time within one report.
        EXPECT_EQ(match[3], match[4]);
        EXPECT_EQ(r.header("Authorization"), "OAuth tok");
    }
    EXPECT_EQ(playIds.size(), 2u);
}

TEST_F(Controller, NoReportWithoutATokenOrAnAccountId) {
    UserDefaults::standard().setInteger(0, QStringLiteral("uid"));
    // The reply is well formed but holds no account id, so the second tick has a token and still
    // nothing to report under.
    server->route("/account/status", jsonReply(R"({"result":{"account":{}}})"));
    auto item = playableItem(QStringLiteral("t"));
    // The first tick fails for want of a token. The token is added afterwards, so each of the two
    // conditions is tried by itself.
    item->setToken(std::nullopt);
    player->addToLast(item);
    player->setCurrent(0);
    player->playCurrent({});
    engine->open(100);
    settle(20);
    player->timerTick();
    item->setToken(QStringLiteral("tok"));
    player->timerTick(); // the account id comes back empty
    settle(200);
    for (const auto &r : server->requests())
        EXPECT_NE(r.path(), "/play-audio");
    // An empty answer must not be stored as if it were an account id.
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("uid")), 0);
}

// Items a list built before the listener signed in carry no token, or an earlier one: whatever
// the controller asks for them (the address, the prefetched file, the report) goes with the
// token stored now. Before, they failed with "no token" until a restart.
TEST_F(Controller, ItemsAskTheServiceWithTheTokenStoredNowNotTheOneTheyWereBuiltWith) {
    // The settings are shared by all tests in the process. The destructor puts them back even when
    // a fatal assertion leaves the test early.
    struct SignedIn {
        SignedIn() {
            // An account id that is already known lets the report go out without asking for one
            // first.
            UserDefaults::standard().setInteger(7, QStringLiteral("uid"));
            UserDefaults::standard().setToken(QStringLiteral("fresh"));
        }
        ~SignedIn() {
            UserDefaults::standard().setToken(std::nullopt);
            UserDefaults::standard().setInteger(0, QStringLiteral("uid"));
        }
    } signedIn;
    serveDownloadChain(*server, "41", "ID3 audio of 41");
    serveDownloadChain(*server, "42", "ID3 audio of 42");
    server->route("/play-audio", jsonReply(R"({"result":"ok"})"));
    auto builtSignedOut = Item::create();
    builtSignedOut->setItemId(QStringLiteral("41"));
    auto builtWithAnOldToken = Item::create();
    builtWithAnOldToken->setItemId(QStringLiteral("42"));
    builtWithAnOldToken->setToken(QStringLiteral("old"));
    player->addToLast(builtWithAnOldToken);
    bool started = false;
    // The new item goes to row 0 and plays, which leaves the one with the old token as the next.
    player->addToTopAndPlay(builtSignedOut, [&] { started = true; });
    EXPECT_TRUE(waitFor([&] { return started; }));
    engine->open(100);
    settle(20);
    player->timerTick();
    player->downloadNext(1); // the prefetch of the next item
    EXPECT_TRUE(waitFor([&] { return builtWithAnOldToken->hasFile(); }));
    EXPECT_TRUE(waitFor([&] {
        for (const auto &r : server->requests())
            if (r.path() == "/play-audio")
                return true;
        return false;
    }));
    std::set<std::string> asked;
    for (const auto &r : server->requests()) {
        // Only the address requests and the reports are compared. Other requests, such as those
        // for the audio, are passed over.
        if (r.path().find("/download-info") == std::string::npos && r.path() != "/play-audio")
            continue;
        asked.insert(r.path());
        EXPECT_EQ(r.header("Authorization"), "OAuth fresh") << r.path();
    }
    // Without this the loop could pass by finding nothing to check: all three requests must really
    // have been made.
    EXPECT_EQ(asked, (std::set<std::string>{"/tracks/41/download-info", "/tracks/42/download-info",
                                            "/play-audio"}));
}

TEST_F(Controller, ALateCoverDoesNotReplaceTheNewerItemsInformation) {
    // The cover address is given without a scheme and ends in "%%". The image is served under
    // "orig", the word that takes the place of these two characters for the full size.
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    CannedReply slow =
        jsonReply(R"({"result":[{"id":"late","coverUri":")" + host + R"(/covers/late/%%"}]})");
    // The record arrives 300 ms late, when the newer item is already the one on show.
    slow.delayMs = 300;
    server->route("/tracks/late", slow);
    server->route("/tracks/new", jsonReply(R"({"result":[{"id":"new"}]})"));
    // A real image, encoded in memory, so that the reply can be stored as a cover.
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    CannedReply image;
    image.body = png.toStdString();
    server->route("/covers/late/orig", image);

    auto late = playableItem(QStringLiteral("late"));
    player->playItem(late);
    engine->open(180); // it sounds, so its cover is asked for
    ASSERT_TRUE(waitFor(
        [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePlaying; }));
    // The title is empty but not null, so playableItem() leaves it, and the check below can tell
    // it from the title of the late item.
    player->playItem(playableItem(QStringLiteral("new"), QLatin1String("")));
    // The late cover has to arrive and be kept with its own item. Only then does its absence from
    // the shared information mean something.
    ASSERT_TRUE(waitFor([&] { return late->hasAtrImage(); }));
    settle(50);
    const auto &info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    EXPECT_EQ(info.title, QStringLiteral(""));
    EXPECT_EQ(info.artist, QStringLiteral("Artist new"));
    EXPECT_EQ(info.album, QStringLiteral("Album new"));
    // The record of the new item names no cover, so a path here could only come from the late one.
    EXPECT_TRUE(info.artworkPath.isEmpty());
}

TEST_F(Controller, ACachedCoverGoesToTheNowPlayingInformationOnceTheTrackSounds) {
    auto item = playableItem(QStringLiteral("cov"));
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::green);
    // Writing the image where the item keeps its cover stands for an earlier download, so no
    // request is needed.
    ASSERT_TRUE(cover.save(*item->imagePath(), "PNG"));
    player->playItem(item);
    // A reference to the shared information, so the checks and the wait below see later changes.
    const auto &info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    EXPECT_EQ(info.title, QStringLiteral("Track cov")) << "the texts show at once";
    EXPECT_TRUE(info.artworkPath.isEmpty())
        << "reading the cover waits: the first audio comes first";
    // Opening the entry makes the track sound, and from then on the cover may be read.
    engine->open(180);
    ASSERT_TRUE(waitFor([&] { return !info.artworkPath.isEmpty(); }));
    EXPECT_EQ(info.artworkPath, *item->imagePath());
}

TEST_F(Controller, ACoverIsAskedForEvenWhenTheTrackIsSlowToSound) {
    auto item = playableItem(QStringLiteral("slow"));
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(*item->imagePath(), "PNG"));
    player->playItem(item); // the engine never opens it
    const auto &info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    // No opening comes, so something other than the sound has to bring the cover, and within two
    // seconds.
    ASSERT_TRUE(waitFor([&] { return !info.artworkPath.isEmpty(); }, 2000));
    EXPECT_EQ(info.artworkPath, *item->imagePath());
}

TEST_F(Controller, AnItemWithoutATitleStillShowsItsArtistAndAlbum) {
    auto item = playableItem(QStringLiteral("untitled"));
    // No title at all, unlike an empty one: the title stays null, and its absence must not hold
    // back the other texts.
    item->setTitle(std::nullopt);
    player->playItem(item);
    const auto &info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    EXPECT_TRUE(info.title.isNull());
    EXPECT_EQ(info.artist, QStringLiteral("Artist untitled"));
    EXPECT_EQ(info.album, QStringLiteral("Album untitled"));
}

// Observers of the full-screen notifications see the change in order: told it will come while
// the player is not yet full screen, though already in the full-screen control style; told it
// came once it is. Asking for the state the player is in already tells nobody anything.
TEST_F(Controller, EnteringFullScreenSwitchesTheControlStyle) {
    std::vector<std::string> seen; // "<notification> fullscreen=<0|1>[ style=<n> on entering]"
    NotificationCenter &center = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::ObserverId> observers;
    for (const auto &[name, shortName] :
         {std::pair{MoviePlayerController::WillEnterFullscreenNotification, "willEnter"},
          std::pair{MoviePlayerController::DidEnterFullscreenNotification, "didEnter"},
          std::pair{MoviePlayerController::WillExitFullscreenNotification, "willExit"},
          std::pair{MoviePlayerController::DidExitFullscreenNotification, "didExit"}})
        observers.push_back(center.addObserver(
            name, player, player, [&, shortName = std::string(shortName)](const Notification &) {
                std::string line =
                    shortName + " fullscreen=" + std::to_string(player->isFullscreen() ? 1 : 0);
                // The control style is noted only on entering, which is what the expected lines
                // below show.
                if (shortName.find("Enter") != std::string::npos)
                    line += " style=" + std::to_string(player->controlStyle());
                seen.push_back(line);
            }));
    // Starting from the embedded style proves that the style seen on entering was set by the
    // switch.
    ASSERT_EQ(player->controlStyle(), MoviePlayerController::ControlStyleEmbedded);
    // The second call of each pair asks for a state that already holds, so four calls give four
    // lines and not eight.
    player->setFullscreen(true);
    player->setFullscreen(true);
    player->setFullscreen(false);
    player->setFullscreen(false);
    // The notification center is shared by the process and the observers write to a local list, so
    // they are removed before the test ends.
    for (NotificationCenter::ObserverId id : observers)
        center.removeObserver(id);
    EXPECT_THAT(seen, ::testing::ElementsAre("willEnter fullscreen=0 style=2",
                                             "didEnter fullscreen=1 style=2",
                                             "willExit fullscreen=1", "didExit fullscreen=0"));
}

} // namespace

// ---- play order: shuffle and repeat ------------------------------------------------------

class StartCounter : public PlayerControllerDelegate {
  public:
    // Notes every start, repeated ones included, so the list shows the play order even where the
    // queue itself does not change.
    void playerControllerStartPlayTrack(const std::shared_ptr<Item> &item) override {
        started.push_back(item->itemId().value_or(QString()).toStdString());
    }
    std::vector<std::string> started;
};

class PlayOrder : public Controller {
  protected:
    void SetUp() override {
        // The base comes first, since it creates the player to which the delegate is attached.
        Controller::SetUp();
        player->setDelegate(counter);
    }
    std::vector<std::string> queueIds() const {
        std::vector<std::string> ids;
        for (const auto &item : player->playlist())
            ids.push_back(item->itemId().value_or(QString()).toStdString());
        return ids;
    }
    std::shared_ptr<StartCounter> counter = std::make_shared<StartCounter>();
};

TEST_F(PlayOrder, ShuffleVisitsEveryItemOnceBeforeAnyRepeatsAndTheListKeepsItsOrder) {
    queue({"a", "b", "c", "d", "e", "f"});
    player->setShuffle(true);
    player->setRepeatMode(PlayerController::RepeatMode::Queue);
    player->setCurrent(0);
    player->playCurrent({});
    // One start by hand and eleven natural ends make twelve starts, which is two full rounds of
    // six.
    for (int i = 0; i < 11; ++i)
        finish(EndReason::Ended);
    ASSERT_EQ(counter->started.size(), 12u);
    SCOPED_TRACE(::testing::PrintToString(counter->started));
    const std::set<std::string> all = {"a", "b", "c", "d", "e", "f"};
    // Six starts can only fill a set of six names when none of them repeats, so comparing each
    // half with all proves both completeness and uniqueness.
    const std::set<std::string> firstRound(counter->started.begin(), counter->started.begin() + 6);
    const std::set<std::string> secondRound(counter->started.begin() + 6, counter->started.end());
    EXPECT_EQ(firstRound, all);
    EXPECT_EQ(secondRound, all);
    EXPECT_NE(counter->started[5], counter->started[6]) << "a new round starts elsewhere";
    // Shuffle changes the order of playing and not the list the listener sees.
    EXPECT_EQ(queueIds(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(radioRequests(), 0u) << "a repeating queue is not refilled";
}

TEST_F(PlayOrder, ShuffledPreviousGoesBackTheWayItCameAndNextReturns) {
    queue({"a", "b", "c", "d", "e"});
    player->setShuffle(true);
    player->setCurrent(0);
    player->playCurrent({});
    player->next();
    player->next();
    ASSERT_EQ(counter->started.size(), 3u);
    // The order is random, so the test keeps the way it went, a, x, y, and checks the way back
    // against it: prev() gives x, then a, and next() gives x again.
    const std::vector<std::string> forward = counter->started;
    player->prev();
    player->prev();
    EXPECT_EQ(counter->started[3], forward[1]);
    EXPECT_EQ(counter->started[4], forward[0]);
    player->next();
    EXPECT_EQ(counter->started[5], forward[1]) << "forward again retraces the steps";
}

TEST_F(PlayOrder, ShuffleWithoutRepeatStopsOnceEveryItemHasPlayed) {
    // The radio adds nothing: the shared cache may hold the audio of its tracks from a test
    // before, which would make them playable here.
    server->route("/rotor/station/user%3Aonyourwave/tracks",
                  jsonReply(R"({"result":{"sequence":[]}})"));
    queue({"a", "b", "c"});
    player->setShuffle(true);
    player->setCurrent(0);
    player->playCurrent({});
    finish(EndReason::Ended);
    finish(EndReason::Ended);
    // The first two ends start the two remaining items. After the third everything has played, and
    // no new start may follow.
    finish(EndReason::Ended);
    EXPECT_EQ(counter->started.size(), 3u) << ::testing::PrintToString(counter->started);
    // Three starts with three distinct ids: no item came twice.
    EXPECT_EQ(std::set<std::string>(counter->started.begin(), counter->started.end()).size(), 3u);
}

TEST_F(PlayOrder, RepeatOneReplaysTheTrackAsANewStartEachTimeAndNextStillMoves) {
    queue({"a", "b"});
    player->setRepeatMode(PlayerController::RepeatMode::One);
    player->setCurrent(0);
    player->playCurrent({});
    finish(EndReason::Ended);
    finish(EndReason::Ended);
    // Each repeat is a start of its own: the delegate hears of it, and the engine gets a new load.
    EXPECT_EQ(counter->started, (std::vector<std::string>{"a", "a", "a"}));
    EXPECT_EQ(loads(), 3u);
    EXPECT_EQ(loaded(), address("a"));
    EXPECT_EQ(radioRequests(), 0u) << "a repeating queue is not refilled";
    // Repeating one track governs only its natural end. The listener's Next still leaves it.
    player->next();
    EXPECT_EQ(counter->started.back(), "b");
}

TEST_F(PlayOrder, RepeatQueueWrapsToTheFirstItem) {
    queue({"a", "b"});
    // The plain on/off switch repeats the whole queue, not the single track: after b comes a.
    player->setRepeat(true);
    player->setCurrent(0);
    player->playCurrent({});
    finish(EndReason::Ended);
    finish(EndReason::Ended);
    EXPECT_EQ(counter->started, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(radioRequests(), 0u);
}

TEST_F(PlayOrder, PlayModesAreKeptInTheSettingsAndReadBack) {
    UserDefaults &defaults = UserDefaults::standard();
    // 2 is the stored form of repeating one track and 0 that of no repeat, as the checks below
    // show.
    defaults.setInteger(2, QStringLiteral("repeat"));
    defaults.setValue(true, QStringLiteral("shuffle"));
    // Reads the stored modes into the player and from then on writes each change back to the same
    // settings.
    player->keepPlayModesIn(defaults);
    EXPECT_TRUE(player->shuffle());
    EXPECT_EQ(player->repeatMode(), PlayerController::RepeatMode::One);
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().loopStatus(),
              NowPlayingInfoCenter::LoopStatus::Track);
    // From repeating one track, the next step of the cycle is off, so the stored number goes from
    // 2 to 0.
    player->cycleRepeatMode();
    player->setShuffle(false);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("repeat")), 0);
    EXPECT_FALSE(defaults.valueForKey(QStringLiteral("shuffle")).toBool());

    // A value that is no mode is logged and turns repeat off.
    defaults.setInteger(7, QStringLiteral("repeat"));
    auto second = std::make_unique<AppDelegate>(
        [](QString *) { return std::make_unique<ScriptedPlayerBackend>(); });
    // Repeat is switched on first, so that finding it off proves the bad value was handled, and
    // not merely that off is the default.
    second->player()->setRepeat(true);
    second->player()->keepPlayModesIn(defaults);
    EXPECT_EQ(second->player()->repeatMode(), PlayerController::RepeatMode::Off);
    const std::vector<QString> lines = logged();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(QStringLiteral("no repeat mode"));
    }));
}

TEST_F(PlayOrder, TheDesktopsShuffleAndLoopRequestsChangeThePlayModes) {
    NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    // Requests go in through the center, as they would from the desktop. The player takes them up
    // and reports its new modes back to the center, where the last two checks find them.
    center.requestShuffle(true);
    center.requestLoopStatus(NowPlayingInfoCenter::LoopStatus::Queue);
    EXPECT_TRUE(player->shuffle());
    EXPECT_EQ(player->repeatMode(), PlayerController::RepeatMode::Queue);
    EXPECT_TRUE(center.shuffle());
    EXPECT_EQ(center.loopStatus(), NowPlayingInfoCenter::LoopStatus::Queue);
}

// ---- gapless: the next item handed to the player ahead -----------------------------------

class Gapless : public PlayOrder {
  protected:
    void SetUp() override {
        // Set before anything uses the player, because the factory copies the flag when it makes
        // the engine.
        engineQueues = true;
        PlayOrder::SetUp();
        queue({"a", "b", "c"});
        player->setCurrent(0);
        player->playCurrent({});
        // Once a is open and playing, the item after it has been handed to the engine. The tests
        // below start from that state.
        engine->open(180);
        settle(20);
    }
    // Returns the newest address handed over, the text after the six characters of "queue ". It
    // still names that address after the entry was taken back, so queuedEntry() has to tell
    // whether one is waiting.
    std::string lastQueued() const {
        for (auto it = engine->calls.rbegin(); it != engine->calls.rend(); ++it)
            if (it->rfind("queue ", 0) == 0)
                return it->substr(6);
        return "";
    }
};

TEST_F(Gapless, TheNextItemPlaysOnAtTheEndWithoutBeingLoadedAndStartsAsAnyOther) {
    EXPECT_EQ(lastQueued(), address("b"));
    // a ends and the engine goes on with b by itself. The controller has to notice and do
    // everything a normal start does, apart from the load.
    engine->endIntoQueued();
    settle(30);
    EXPECT_EQ(loads(), 1u) << "b was not loaded again";
    EXPECT_EQ(counter->started, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(player->nowPlaying()->itemId(), QStringLiteral("b"));
    EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().title,
              QStringLiteral("Track b"));
    EXPECT_EQ(lastQueued(), address("c")) << "and what follows b is handed over in turn";
    // b opens with its own length, after which the state is playing, as for an item that was
    // loaded.
    engine->open(200);
    settle(20);
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePlaying);
}

TEST_F(Gapless, EditsAndModesChangeWhatIsHandedOver) {
    const struct {
        const char *what;
        std::function<void(Gapless &)> edit;
        std::string handed; // "" for nothing
    } cases[] = {
        {"the next item deleted", [](Gapless &t) { t.player->removeAt(1); }, address("c")},
        {"an item put after the current one",
         [](Gapless &t) { t.player->addAfterCurrent(playableItem(QStringLiteral("x"))); },
         address("x")},
        {"repeat one",
         [](Gapless &t) { t.player->setRepeatMode(PlayerController::RepeatMode::One); },
         address("a")},
        {"the rest of the queue cleared",
         [](Gapless &t) {
             // From the back, so that removing row 2 does not shift row 1.
             t.player->removeAt(2);
             t.player->removeAt(1);
         },
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Brings the queue back to a, b, c without restarting a: repeat goes off first, then all
        // rows behind the playing one are removed and added anew.
        player->setRepeatMode(PlayerController::RepeatMode::Off);
        while (player->playlist().size() > 1)
            player->removeAt(1);
        player->insertAt(1, playableItem(QStringLiteral("b")));
        player->insertAt(2, playableItem(QStringLiteral("c")));
        ASSERT_EQ(player->current(), 0);
        // An entry number of 0 means that nothing is handed over. Each row has to begin with
        // something waiting, or its edit would have nothing to change.
        ASSERT_EQ(engine->queuedEntry() != 0, true);
        c.edit(*this);
        if (c.handed.empty()) {
            // lastQueued() would still find an earlier call here, so the entry number is asked
            // instead.
            EXPECT_EQ(engine->queuedEntry(), 0);
        } else {
            EXPECT_EQ(lastQueued(), c.handed);
        }
    }
}

TEST_F(Gapless, SkippingToTheHandedItemStartsItFromTheEngineQueue) {
    // b already waits in the engine, so Next tells the engine to play it. The load count stays at
    // 1, the load of a.
    player->next();
    EXPECT_NE(std::find(engine->calls.begin(), engine->calls.end(), "play queued"),
              engine->calls.end());
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(counter->started, (std::vector<std::string>{"a", "b"}));
    // Back is not what was handed over: it loads.
    player->prev();
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(loaded(), address("a"));
}

// ---- undo of the last queue edit ---------------------------------------------------------

class Undo : public PlayOrder {
  protected:
    void SetUp() override {
        // The player exists only after the base has run, so the connection follows it.
        PlayOrder::SetUp();
        QObject::connect(player, &PlayerController::queueEditedUndoably, player,
                         [this](const QString &what) { notices.push_back(what.toStdString()); });
    }
    std::vector<std::string> notices;
};

TEST_F(Undo, UndoAfterClearBringsBackTheQueueAndThePlaceInTheTrackThatPlayed) {
    queue({"a", "b", "c", "d"});
    player->setCurrent(2);
    player->playCurrent({});
    engine->open(200);
    // The place to return to: 42 seconds into a track of 200.
    engine->setProperty(PlayerBackend::Property::Position, 42);
    settle(20);

    player->clear();
    EXPECT_TRUE(player->playlist().empty());
    EXPECT_EQ(notices, std::vector<std::string>{"Очередь очищена"});
    // The queue, the position and the playing item all come back with this one call. The place in
    // the track follows only when the entry has opened again.
    ASSERT_TRUE(player->undoLastEdit());
    EXPECT_EQ(queueIds(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(player->current(), 2);
    ASSERT_TRUE(player->nowPlaying());
    EXPECT_EQ(player->nowPlaying()->itemId(), QStringLiteral("c"));
    EXPECT_EQ(loaded(), address("c"));
    // The engine can seek only in an open entry, so the saved place is applied after this.
    engine->open(200);
    settle(20);
    EXPECT_EQ(engine->calls.back(), "seek 42") << "it goes on where it was";
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePlaying);
    EXPECT_FALSE(player->undoLastEdit()) << "one edit is kept, and undoing it is none";
}

TEST_F(Undo, UndoOfTheDeletedPlayingTrackWhilePausedCuesItAtItsPlace) {
    queue({"a", "b"});
    player->setCurrent(1);
    player->playCurrent({});
    engine->open(200);
    engine->setProperty(PlayerBackend::Property::Position, 30);
    settle(20);
    // The pause is part of what undo has to restore, so it comes before the removal.
    player->pause();
    player->removeAt(1);
    EXPECT_EQ(player->nowPlaying(), nullptr);
    ASSERT_TRUE(player->undoLastEdit());
    EXPECT_EQ(queueIds(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(player->current(), 1);
    // Loaded in the paused state from the start, so no sound comes out before the seek to 30.
    EXPECT_EQ(engine->calls.back(), "load " + address("b") + " paused");
    engine->open(200);
    settle(20);
    EXPECT_EQ(engine->calls.back(), "seek 30");
    EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePaused);
}

// Nothing plays here, so the rows check the queue and the position alone. moveItem(0, 3) turns a,
// b, c, d into b, c, d, a with current at 0, and undo has to bring back both the order and
// position 1.
TEST_F(Undo, UndoPutsBackADeleteOrAMoveWithCurrentOnItsItem) {
    const struct {
        const char *what;
        std::function<void(PlayerController &)> edit;
        const char *notice;
    } cases[] = {
        {"a delete before current", [](PlayerController &p) { p.removeAt(0); },
         "Трек убран из очереди"},
        {"a delete of current", [](PlayerController &p) { p.removeAt(1); },
         "Трек убран из очереди"},
        {"a delete after current", [](PlayerController &p) { p.removeAt(3); },
         "Трек убран из очереди"},
        {"a move across current", [](PlayerController &p) { p.moveItem(0, 3); }, "Трек перемещён"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        player->clear();
        queue({"a", "b", "c", "d"});
        player->setCurrent(1);
        // Clearing the queue of the row before has sent a notice of its own, which must not count
        // for this row.
        notices.clear();
        c.edit(*player);
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
        // Each undo is asserted, because the comparisons below mean nothing if the edit was not
        // taken back.
        ASSERT_TRUE(player->undoLastEdit());
        EXPECT_EQ(queueIds(), (std::vector<std::string>{"a", "b", "c", "d"}));
        EXPECT_EQ(player->current(), 1);
    }
    // A move that no longer fits (an item put before it since) is not undone, and is forgotten.
    player->moveItem(0, 3);
    // The move left a in row 3, and the insertion pushes it to row 4. The remembered rows no
    // longer fit the queue, so undo leaves it as it is.
    player->insertAt(0, playableItem(QStringLiteral("x")));
    EXPECT_FALSE(player->undoLastEdit());
    EXPECT_EQ(queueIds(), (std::vector<std::string>{"x", "b", "c", "d", "a"}));
    // The failed attempt also discards the remembered move, so it cannot be applied later to a
    // queue that has changed further.
    EXPECT_FALSE(player->canUndoEdit());
}
