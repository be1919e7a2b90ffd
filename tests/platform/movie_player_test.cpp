// MoviePlayerController's state machine and finish notifications, on a scripted engine whose
// events the tests drive exactly.
#include "ScriptedPlayerBackend.h"
#include "WaitFor.h"
#include "platform/MoviePlayerController.h"
#include "platform/MpvModule.h"
#include "platform/NotificationCenter.h"

#include <QUrl>

#include <cmath>

#include <gtest/gtest.h>

using namespace velmor;
using velmor::test::ScriptedPlayerBackend;
using velmor::test::settle;
using velmor::test::waitFor;
using State = MoviePlayerController::State;
using EndReason = PlayerBackend::EndReason;
using Calls = std::vector<std::string>;

namespace {

const QUrl kFirst(QStringLiteral("https://media.example/1.mp3"));
const QUrl kSecond(QStringLiteral("https://media.example/2.mp3"));

// Drives the controller by hand. What it asks of the engine is recorded in m_engine->calls, and
// the events a test puts into the engine take effect when deliver() runs the event loop. A test
// can therefore look at the controller both before and after an event is handled.
class ScriptedPlayer : public ::testing::Test {
  public:
    // The controller gets a factory in place of an engine and calls it when it first needs one.
    // The lambda hands over the ownership and keeps a plain pointer, so m_engine is null until a
    // call such as play() has made the engine.
    ScriptedPlayer()
        : m_player([this](QString *) {
              auto backend = std::make_unique<ScriptedPlayerBackend>();
              m_engine = backend.get();
              return backend;
          }) {
        QObject::connect(&m_player, &MoviePlayerController::playbackDidFinish, &m_player,
                         [this](int reason) { m_finishes.push_back(reason); });
    }

    // Runs the queued drains of the engine's events.
    void deliver() { settle(30); }
    // m_engine may be used here only because play() has just made sure that an engine exists. On
    // return the content is open and playing, and any events of earlier content that were still
    // waiting have been handled too.
    void start(const QUrl &url, double durationSeconds = 200) {
        m_player.setContentUrl(url);
        m_player.prepareToPlay();
        m_player.play();
        m_engine->open(durationSeconds);
        deliver();
    }

    ScriptedPlayerBackend *m_engine = nullptr; // owned by m_player
    MoviePlayerController m_player;
    std::vector<int> m_finishes;
};

TEST_F(ScriptedPlayer, MovesThroughPreparingPlayingAndPausedWithTheirStatesAndRates) {
    struct Step {
        const char *what;
        std::function<void(ScriptedPlayer &)> act;
        State state;
        int playbackState;
        double rate;
    };
    // The steps build on one another: each acts on the player as the one before left it, so their
    // order is part of the test. The last two numbers are the playback state, where 0 also covers
    // idle and preparing, and the rate. The rate follows the wish to play: it is 1 as soon as
    // play() is called, although the state is still Preparing.
    const Step steps[] = {
        {"new player", [](ScriptedPlayer &) {}, State::Idle, 0, 0},
        {"content set", [](ScriptedPlayer &t) { t.m_player.setContentUrl(kFirst); }, State::Idle, 0,
         0},
        {"prepared", [](ScriptedPlayer &t) { t.m_player.prepareToPlay(); }, State::Preparing, 0, 0},
        {"play while preparing", [](ScriptedPlayer &t) { t.m_player.play(); }, State::Preparing, 0,
         1},
        {"opened",
         [](ScriptedPlayer &t) {
             t.m_engine->open(215.9);
             t.deliver();
         },
         State::Playing, 1, 1},
        {"paused", [](ScriptedPlayer &t) { t.m_player.pause(); }, State::Paused, 2, 0},
        {"resumed", [](ScriptedPlayer &t) { t.m_player.play(); }, State::Playing, 1, 1},
        {"stopped", [](ScriptedPlayer &t) { t.m_player.stop(); }, State::Stopped, 0, 0},
        {"stop confirmed", [](ScriptedPlayer &t) { t.deliver(); }, State::Stopped, 0, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*this);
        EXPECT_EQ(m_player.state(), step.state);
        EXPECT_EQ(m_player.playbackState(), step.playbackState);
        EXPECT_EQ(m_player.currentPlaybackRate(), step.rate);
    }
    // prepareToPlay() loads the content paused, so the play() that follows is a resume and not a
    // second load. The resume reaches the engine before the content is open.
    EXPECT_EQ(m_engine->calls, (Calls{"load https://media.example/1.mp3 paused", "resume", "pause",
                                      "resume", "stop"}));
    EXPECT_EQ(m_finishes, std::vector<int>{0}) << "the stop ends the item";
}

TEST_F(ScriptedPlayer, EngineEndReasonsBecomeFinishReasons) {
    const struct {
        EndReason engine;
        int finish;
    } cases[] = {
        {EndReason::Ended, MoviePlayerController::FinishReasonPlaybackEnded},
        {EndReason::Stopped, MoviePlayerController::FinishReasonPlaybackEnded},
        {EndReason::Error, MoviePlayerController::FinishReasonPlaybackError},
        {EndReason::Quit, MoviePlayerController::FinishReasonUserExited},
    };
    // The same player is started again for every reason, so a finish must not leave anything
    // behind that would spoil the next item.
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.engine));
        m_finishes.clear();
        start(kFirst);
        m_engine->end(c.engine, "cause");
        EXPECT_TRUE(m_finishes.empty())
            << "posted from the main thread's event loop, not from the engine";
        deliver();
        EXPECT_EQ(m_finishes, std::vector<int>{c.finish});
        // Ended holds for an engine that stopped by itself as well. Stopped is the state after a
        // call of stop() on the controller.
        EXPECT_EQ(m_player.state(), State::Ended);
        EXPECT_EQ(m_player.currentPlaybackRate(), 0.0);
    }
}

TEST_F(ScriptedPlayer, ReplacedItemPostsNoFinishAndTheNewOneDoes) {
    start(kFirst);
    // Taken before the second start, after which currentEntry() names the new entry.
    const int64_t first = m_engine->currentEntry();
    start(kSecond); // the engine ends the first entry as stopped
    EXPECT_TRUE(m_finishes.empty());

    // Late events of the replaced entry, an error among them, change nothing either.
    m_engine->push(PlayerBackend::Event::ended(first, EndReason::Error));
    m_engine->push(PlayerBackend::Event::of(PlayerBackend::Event::Kind::Loaded, first));
    deliver();
    EXPECT_TRUE(m_finishes.empty());
    EXPECT_EQ(m_player.state(), State::Playing);

    m_engine->end(EndReason::Ended);
    deliver();
    EXPECT_EQ(m_finishes, std::vector<int>{0});
}

TEST_F(ScriptedPlayer, NewContentBeforeTheStopIsConfirmedDropsTheStopsFinish) {
    start(kFirst);
    // There is no deliver() in between, so the engine's answer to the stop is still waiting when
    // the new content is set, and start() then delivers it along with the new item's events.
    m_player.stop();
    // The finish of the stopped item would otherwise reach the queue after it started the next.
    start(kSecond);
    EXPECT_TRUE(m_finishes.empty());
    EXPECT_EQ(m_player.state(), State::Playing);
}

TEST_F(ScriptedPlayer, PlayAfterTheEndPlaysTheContentAgain) {
    start(kFirst);
    m_engine->end(EndReason::Ended);
    deliver();
    m_player.play();
    // Content loaded by play() itself starts out playing. The paused load belongs to
    // prepareToPlay().
    EXPECT_EQ(m_engine->calls.back(), "load https://media.example/1.mp3 playing");
    EXPECT_EQ(m_player.state(), State::Preparing);
    m_engine->open(10);
    deliver();
    EXPECT_EQ(m_player.state(), State::Playing);
}

TEST_F(ScriptedPlayer, PlaylistContentFinishesWithTheEntryItRedirectsTo) {
    start(kFirst);
    // Any number other than the current entry's will do: it stands for the entry the playlist led
    // to.
    const int64_t redirected = m_engine->currentEntry() + 100;
    m_engine->push(
        PlayerBackend::Event::ended(m_engine->currentEntry(), EndReason::Redirect, {}, redirected));
    deliver();
    EXPECT_TRUE(m_finishes.empty());
    m_engine->push(PlayerBackend::Event::ended(redirected, EndReason::Ended));
    deliver();
    EXPECT_EQ(m_finishes, std::vector<int>{0});
}

TEST_F(ScriptedPlayer, ContentThatNeverReachesTheEngineFinishesWithErrorAfterTheCallReturns) {
    // The first two addresses are turned down by the controller itself and the last by the engine,
    // yet the caller sees the same thing: one error, posted later.
    const struct {
        const char *what;
        QUrl url;
        std::string refusal;
    } cases[] = {
        {"scheme other than https or file", QUrl(QStringLiteral("http://media.example/1.mp3")), ""},
        {"address without a scheme", QUrl(QStringLiteral("1.mp3")), ""},
        {"engine refuses the load", kFirst, "loadfile: invalid parameter"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_finishes.clear();
        // Content that would play is started first, just to have an engine to set the refusal on.
        // It is replaced before its events are delivered and so adds no finish of its own.
        m_player.setContentUrl(kSecond);
        m_player.play(); // makes the engine
        m_engine->refuseLoadWith = c.refusal;
        m_player.setContentUrl(c.url);
        m_player.play();
        // A finish from within play() would reach a caller that has not yet returned from starting
        // the item.
        EXPECT_TRUE(m_finishes.empty());
        deliver();
        EXPECT_EQ(m_finishes, std::vector<int>{1});
        // The next round starts with kSecond, which has to be accepted again.
        m_engine->refuseLoadWith.clear();
    }
    // Replaced before its failure is delivered: nothing.
    m_finishes.clear();
    // This failure is waiting for the event loop when start() sets new content. It belongs to the
    // address that was replaced and must not be counted against kFirst.
    m_player.setContentUrl(QUrl(QStringLiteral("ftp://media.example/1.mp3")));
    m_player.play();
    start(kFirst);
    EXPECT_TRUE(m_finishes.empty());
}

TEST(MoviePlayerWithoutEngine, FinishesWithErrorWhenTheEngineCannotBeMade) {
    // The path does not exist, so loading fails and the message has to name what was tried.
    MpvModule missing({QStringLiteral("/nonexistent/libvelmor_mpv.so")});
    QString why;
    EXPECT_FALSE(missing.ensureLoaded(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("/nonexistent/libvelmor_mpv.so"))) << why.toStdString();

    // The same module now serves as the factory. It cannot provide an engine, which the controller
    // must survive on the first play().
    MoviePlayerController player([&](QString *error) { return missing.createBackend({}, error); });
    std::vector<int> finishes;
    QObject::connect(&player, &MoviePlayerController::playbackDidFinish, &player,
                     [&](int reason) { finishes.push_back(reason); });
    player.setContentUrl(kFirst);
    player.play();
    player.pause(); // nothing to pause: must not reach for the missing engine
    ASSERT_TRUE(waitFor([&] { return !finishes.empty(); }));
    // Leaves time for a second finish before the count is checked.
    settle(50);
    EXPECT_EQ(finishes, std::vector<int>{1});
    // The pause() after the failed play() did not turn this into Paused.
    EXPECT_EQ(player.state(), State::Ended);
}

TEST_F(ScriptedPlayer, ReportsTheTimesTheTransportControlsShow) {
    // Asked before any engine exists: both times are 0 and nothing is reached for.
    EXPECT_EQ(m_player.duration(), 0.0);
    EXPECT_EQ(m_player.playableDuration(), 0.0);
    std::vector<double> positions, durations;
    QObject::connect(&m_player, &MoviePlayerController::positionChanged, &m_player,
                     [&](double s) { positions.push_back(s); });
    QObject::connect(&m_player, &MoviePlayerController::durationChanged, &m_player,
                     [&](double s) { durations.push_back(s); });
    start(kFirst, 215.9);
    EXPECT_EQ(durations, std::vector<double>{215.9});
    EXPECT_EQ(m_player.duration(), 215.9);

    m_engine->setProperty(PlayerBackend::Property::Position, 12.5);
    m_engine->setProperty(PlayerBackend::Property::CachedUntil, 80);
    deliver();
    EXPECT_EQ(positions, std::vector<double>{12.5});
    EXPECT_EQ(m_player.currentPlaybackTime(), 12.5);
    EXPECT_EQ(m_player.playableDuration(), 80.0);
    // The read-ahead overshoots the end by a packet or two; and once it reached the end the whole
    // item is playable.
    m_engine->setProperty(PlayerBackend::Property::CachedUntil, 216.3);
    EXPECT_EQ(m_player.playableDuration(), 215.9);
    m_engine->setProperty(PlayerBackend::Property::CachedUntil, 100);
    // With the end of the content in the cache the position reached no longer matters, so 100
    // gives the full 215.9.
    m_engine->setProperty(PlayerBackend::Property::CachedToEnd, 1);
    EXPECT_EQ(m_player.playableDuration(), 215.9);

    m_player.setCurrentPlaybackTime(30);
    EXPECT_EQ(m_engine->calls.back(), "seek 30");
}

TEST_F(ScriptedPlayer, FinishIsAlsoPostedByNameWithItsReason) {
    std::vector<std::pair<int, const void *>> posted;
    // No sender is named here, which is why the sender is recorded and compared below, along with
    // the reason.
    NotificationCenter::defaultCenter().addObserver(
        MoviePlayerController::PlaybackDidFinishNotification, nullptr, &m_player,
        [&](const Notification &n) {
            posted.emplace_back(
                n.userInfo.value(MoviePlayerController::PlaybackDidFinishReasonKey, -1).toInt(),
                n.object);
        });
    start(kFirst);
    start(kSecond);
    m_engine->end(EndReason::Error);
    deliver();
    // One entry for two items: the replaced first one is as silent here as it is in the signal,
    // and the second brings its error, 1.
    EXPECT_EQ(posted, (std::vector<std::pair<int, const void *>>{{1, &m_player}}));
}

TEST_F(ScriptedPlayer, FullScreenTransitionsAreAnnouncedAroundTheChange) {
    std::vector<std::string> announced;
    // The signals and the notifications are written into one list, so the expected value fixes
    // their order among each other too: a signal comes just before the notification of the same
    // name.
    for (const QString &name : {MoviePlayerController::WillEnterFullscreenNotification,
                                MoviePlayerController::DidEnterFullscreenNotification,
                                MoviePlayerController::WillExitFullscreenNotification,
                                MoviePlayerController::DidExitFullscreenNotification}) {
        NotificationCenter::defaultCenter().addObserver(
            name, &m_player, &m_player,
            [&](const Notification &n) { announced.push_back("posted " + n.name.toStdString()); });
    }
    QObject::connect(&m_player, &MoviePlayerController::willEnterFullscreen, &m_player,
                     [&] { announced.push_back("will enter"); });
    QObject::connect(&m_player, &MoviePlayerController::didEnterFullscreen, &m_player,
                     [&] { announced.push_back("did enter"); });
    QObject::connect(&m_player, &MoviePlayerController::willExitFullscreen, &m_player,
                     [&] { announced.push_back("will exit"); });
    QObject::connect(&m_player, &MoviePlayerController::didExitFullscreen, &m_player,
                     [&] { announced.push_back("did exit"); });
    QObject::connect(&m_player, &MoviePlayerController::fullscreenChanged, &m_player, [&](bool on) {
        announced.push_back(on ? "view full screen" : "view embedded");
        // Whoever handles fullscreenChanged may ask the player and must already get the new value.
        EXPECT_EQ(m_player.isFullscreen(), on);
    });
    m_player.setFullscreen(true);
    // Repeats the present value and must announce nothing: the ten entries below are five for
    // entering and five for leaving.
    m_player.setFullscreen(true);
    m_player.setFullscreen(false);
    EXPECT_EQ(announced, (std::vector<std::string>{
                             "will enter", "posted MoviePlayerWillEnterFullscreenNotification",
                             "view full screen", "did enter",
                             "posted MoviePlayerDidEnterFullscreenNotification", "will exit",
                             "posted MoviePlayerWillExitFullscreenNotification", "view embedded",
                             "did exit", "posted MoviePlayerDidExitFullscreenNotification"}));
}

} // namespace

namespace {

// Seeks, playing and paused: seeked() comes when the engine is there, not when asked, and
// carries where it landed.
TEST_F(ScriptedPlayer, SeekedFollowsTheEnginesLandingWhilePlayingAndPaused) {
    std::vector<double> seeked;
    QObject::connect(&m_player, &MoviePlayerController::seeked, &m_player,
                     [&](double s) { seeked.push_back(s); });
    start(kFirst, 200);
    // The engine now keeps a seek to itself until landSeek(), which makes the time between the
    // request and the landing visible.
    m_engine->holdSeeks = true;
    // Opening restarts the engine too; that is no seek.
    m_engine->push(PlayerBackend::Event::of(PlayerBackend::Event::Kind::PlaybackRestart,
                                            m_engine->currentEntry()));
    deliver();
    EXPECT_TRUE(seeked.empty());

    // The second round pauses the player that the first left playing, so the state must survive a
    // landing in both cases: 120 while playing, 40 while paused.
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        seeked.clear();
        if (paused)
            m_player.pause();
        m_player.setCurrentPlaybackTime(paused ? 40 : 120);
        deliver();
        EXPECT_TRUE(seeked.empty()) << "before the engine landed";
        m_engine->landSeek();
        deliver();
        EXPECT_EQ(seeked, std::vector<double>{paused ? 40.0 : 120.0});
        EXPECT_EQ(m_player.state(), paused ? State::Paused : State::Playing);
    }
    EXPECT_EQ(m_engine->calls.back(), "seek 40");
}

TEST_F(ScriptedPlayer, SeekingIsIgnoredUntilTheContentIsOpenAndAfterAStop) {
    m_player.setContentUrl(kFirst);
    m_player.play();
    // Asked while the content is still preparing. It is dropped, not kept for later: opening the
    // content afterwards brings no seek to 10.
    m_player.setCurrentPlaybackTime(10);
    m_engine->open(200);
    deliver();
    m_player.stop();
    m_player.setCurrentPlaybackTime(20);
    deliver();
    // Neither 10 nor 20 appears among the calls, so both requests ended in the controller.
    EXPECT_EQ(m_engine->calls, (Calls{"load https://media.example/1.mp3 playing", "stop"}));
}

// A seek pending when new content comes belongs to the old content: its landing is no seek of
// the new one.
TEST_F(ScriptedPlayer, NewContentDropsASeekThatHasNotLanded) {
    std::vector<double> seeked;
    QObject::connect(&m_player, &MoviePlayerController::seeked, &m_player,
                     [&](double s) { seeked.push_back(s); });
    start(kFirst);
    // Without this the seek to 50 could land before the content is replaced, and nothing would be
    // pending.
    m_engine->holdSeeks = true;
    m_player.setCurrentPlaybackTime(50);
    start(kSecond);
    // This is the restart that goes with opening the new item. If the old request were still
    // marked as pending, it would be taken for the landing and reported as a seek.
    m_engine->push(PlayerBackend::Event::of(PlayerBackend::Event::Kind::PlaybackRestart,
                                            m_engine->currentEntry()));
    deliver();
    EXPECT_TRUE(seeked.empty());
}

TEST_F(ScriptedPlayer, SkippedSecondsCountOnlyForwardSeeksWithinTheContent) {
    start(kFirst, 200);
    // The starting point of the sum: from 10 to 70 is 60.
    m_engine->setProperty(PlayerBackend::Property::Position, 10);
    deliver();
    m_player.setCurrentPlaybackTime(70); // 60 passed over
    deliver();
    m_player.setCurrentPlaybackTime(30); // back: nothing
    deliver();
    // Counted only up to the duration: from 30 to 200 is 170, not the 470 asked for. With the 60
    // from before that makes 230.
    m_player.setCurrentPlaybackTime(500); // to the end, 170 more
    deliver();
    EXPECT_DOUBLE_EQ(m_player.skippedSeconds(), 230);
    start(kSecond, 200);
    // The count belongs to the content and starts over with the next one.
    EXPECT_EQ(m_player.skippedSeconds(), 0);
}

TEST_F(ScriptedPlayer, VolumeIsClampedAnnouncedOnceAndHeldAcrossItems) {
    std::vector<double> changes;
    QObject::connect(&m_player, &MoviePlayerController::volumeChanged, &m_player,
                     [&](double v) { changes.push_back(v); });
    // Set before the engine exists: it is made with it.
    m_player.setVolume(0.4);
    start(kFirst);
    EXPECT_EQ(m_engine->volume, 0.4);
    // The second 0.7 changes nothing and is not announced. 1.5 and -0.2 are brought to the ends of
    // the range, 0 to 1. NaN becomes 0, which is the volume already, so it is silent as well.
    const struct {
        double set;
        double expected;
    } cases[] = {{0.7, 0.7}, {0.7, 0.7}, {1.5, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}};
    for (const auto &c : cases)
        m_player.setVolume(c.set);
    // Begins with the 0.4 set before the engine was made: the announcement does not depend on an
    // engine.
    EXPECT_EQ(changes, (std::vector<double>{0.4, 0.7, 1.0, 0.0}));
    m_player.setVolume(0.25);
    start(kSecond);
    EXPECT_EQ(m_player.volume(), 0.25);
    // The volume belongs to the player and not to the item, so new content does not reset it.
    EXPECT_EQ(m_engine->volume, 0.25);
}

} // namespace

// ---- next content, gapless ---------------------------------------------------------------

class ScriptedPlayerWithQueue : public ScriptedPlayer {
  protected:
    // queuesNext must be set before the next content is handed over, since an engine without it
    // takes nothing. The calls made so far are then cleared, so that a test compares only what its
    // own steps caused.
    void SetUp() override {
        start(kFirst);
        m_engine->queuesNext = true;
        m_player.setNextContentUrl(kSecond);
        m_engine->calls.clear();
    }
};

TEST_F(ScriptedPlayerWithQueue, AtTheEndTheQueuedContentPlaysOnWithoutBeingLoadedAgain) {
    ASSERT_EQ(m_player.nextContentUrl(), kSecond);
    // The queue above takes the next content from within the finish, as it moves on.
    bool taken = false;
    // Connected after the fixture's own slot, so the finish is already in m_finishes when this one
    // takes the next content. The argument is left out, as the reason plays no part here.
    QObject::connect(&m_player, &MoviePlayerController::playbackDidFinish, &m_player,
                     [&] { taken = m_player.playNextContent(); });
    // The engine ends the first item and goes on to the queued one by itself, so the controller
    // only has to catch up with it.
    m_engine->endIntoQueued();
    deliver();
    EXPECT_EQ(m_finishes, std::vector<int>{0});
    EXPECT_TRUE(taken);
    EXPECT_EQ(m_player.contentUrl(), kSecond);
    // Taking the content moves it from next to current, so it cannot be taken twice.
    EXPECT_EQ(m_player.nextContentUrl(), QUrl());
    EXPECT_EQ(m_engine->calls, Calls{"resume"}) << "no load, no stop";
    // The engine has moved on, but the new item is not open yet. Its state and its duration come
    // with open(), like those of any other content.
    EXPECT_EQ(m_player.state(), State::Preparing);
    m_engine->open(180);
    deliver();
    EXPECT_EQ(m_player.state(), State::Playing);
    EXPECT_EQ(m_player.duration(), 180);

    // The taken content is the current one: its end is posted like any other.
    m_engine->end(EndReason::Ended);
    deliver();
    EXPECT_EQ(m_finishes, (std::vector<int>{0, 0}));
}

TEST_F(ScriptedPlayerWithQueue, QueuedContentNobodyTakesAtTheEndIsStopped) {
    m_engine->endIntoQueued();
    deliver();
    EXPECT_EQ(m_finishes, std::vector<int>{0});
    // The chance to take the next content is over once the finish has been posted. The engine
    // would otherwise play an item that the controller does not count as its content.
    EXPECT_EQ(m_engine->calls, Calls{"stop"});
    EXPECT_EQ(m_player.state(), State::Ended);
    EXPECT_FALSE(m_player.playNextContent());
    EXPECT_EQ(m_finishes.size(), 1u) << "the stop of the untaken entry posts nothing";
}

TEST_F(ScriptedPlayerWithQueue, SkippingToTheQueuedContentPostsNoFinishForTheOneLeft) {
    ASSERT_TRUE(m_player.playNextContent());
    // Taken before the end, the engine has to be told to move to the queued entry. In the
    // hand-over at the end it has done so already, and only the resume is left.
    EXPECT_EQ(m_engine->calls, (Calls{"play queued", "resume"}));
    m_engine->open(120);
    deliver();
    // The item left behind was replaced, not finished. A finish here would make the queue above
    // move on once more.
    EXPECT_TRUE(m_finishes.empty());
    EXPECT_EQ(m_player.state(), State::Playing);
    EXPECT_EQ(m_player.contentUrl(), kSecond);
}

TEST_F(ScriptedPlayerWithQueue, QueuedContentIsDroppedByWhatMakesItStale) {
    // What these have in common is that the item the next one was meant to follow is gone, or that
    // the next one itself is of no use any more. In each case the address must be forgotten and
    // playNextContent() must refuse, so that the caller loads what it wants.
    const struct {
        const char *what;
        std::function<void(ScriptedPlayerWithQueue &)> act;
    } cases[] = {
        {"an empty next address", [](auto &t) { t.m_player.setNextContentUrl(QUrl()); }},
        {"new content", [](auto &t) { t.start(kFirst); }},
        {"a stop", [](auto &t) { t.m_player.stop(); }},
        {"its failure before it was taken",
         [](auto &t) {
             // The event carries the queued entry's number, not the current one's, so it costs the
             // next content only.
             t.m_engine->push(
                 PlayerBackend::Event::ended(t.m_engine->queuedEntry(), EndReason::Error));
             t.deliver();
         }},
        {"an error ending the current content",
         [](auto &t) {
             // Only a normal end leads on to the queued content. After an error the queue is
             // dropped, and what comes next is left to the caller.
             t.m_engine->end(EndReason::Error);
             t.deliver();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(kFirst);
        m_player.setNextContentUrl(kSecond);
        // Shows that something was queued. Otherwise an engine that had stopped queueing would
        // pass the checks below without the action doing anything.
        ASSERT_EQ(m_player.nextContentUrl(), kSecond);
        c.act(*this);
        EXPECT_EQ(m_player.nextContentUrl(), QUrl());
        EXPECT_FALSE(m_player.playNextContent());
    }
}

TEST_F(ScriptedPlayer, AnEngineThatQueuesNothingLeavesEachContentToBeLoaded) {
    start(kFirst);
    // The scripted engine does not queue unless queuesNext is set, so this request is turned down.
    m_player.setNextContentUrl(kSecond);
    // The empty address is how a caller learns that nothing was queued, and the false below tells
    // it to load the content itself at the end.
    EXPECT_EQ(m_player.nextContentUrl(), QUrl());
    EXPECT_FALSE(m_player.playNextContent());
}
