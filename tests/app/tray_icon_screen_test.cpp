// The tray icon's side of the application: closing the window while music plays hides it and
// the music goes on only where a tray is shown and the setting allows it, otherwise the close
// quits; the tray's tooltip and menu follow the player. (The icon on a real tray is checked by
// tests/program/tray_check.py.)
#include "ScriptedEngineApp.h"

#include "app/TrayIcon.h"
#include "model/Item.h"
#include "playback/PlayerController.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// Runs the application on a scripted engine with a fixed answer to whether a tray exists, then
// closes the window or triggers tray menu entries and checks window, player and texts. launch
// comes first in each scenario, play needs the player it sets up, and pause needs playback already
// started.
class Tray : public ScriptedEngineApp {
  public:
    void launch(bool hasTray) {
        // Drops the stored setting so that each launch starts from the default; otherwise the case
        // that turns it off would leak into the next one.
        UserDefaults::standard().removeObjectForKey(TrayIcon::kKeepPlayingKey);
        ScriptedEngineApp::launch([hasTray](AppDelegate &launched) {
            launched.setTrayPresenceCheck([hasTray] { return hasTray; });
        });
    }
    void play(int queueLength = 1) {
        // Starts at 1 because the track started below counts too: play(2) adds track "1" and then
        // starts "a", while play() adds nothing.
        for (int i = 1; i < queueLength; ++i)
            player->addToLast(playableTrack(QString::number(i)));
        startPlaying(playableTrack(QStringLiteral("a")));
    }
    void pause() {
        player->pause();
        // Waits for the reported state, so that a close right after this meets a paused player.
        ASSERT_TRUE(waitFor(
            [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePaused; }));
    }
};

TEST_F(Tray, ClosingTheWindowHidesItInTheTrayOnlyWhileMusicPlaysThereWithTheSettingOn) {
    struct Case {
        const char *what;
        bool hasTray;
        bool keepPlayingSetting;
        bool playing;
        bool byQuit; // Ctrl+Q, the menu's or the tray's quit
        bool expectQuit;
    };
    const Case cases[] = {
        {"a tray, the setting on, playing: hides", true, true, true, false, false},
        {"a tray, the setting on, paused: quits", true, true, false, false, true},
        {"a tray, the setting off, playing: quits", true, false, true, false, true},
        {"no tray, playing: quits as before", false, true, true, false, true},
        {"a tray, playing, quit asked for: quits", true, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        launch(c.hasTray);
        ASSERT_EQ(app->trayIcon()->isShown(), c.hasTray);
        if (!c.keepPlayingSetting)
            app->trayIcon()->setKeepsPlayingInTray(false);
        // A fatal assertion inside a helper only leaves that helper; this wrapper ends the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(play());
        if (!c.playing) {
            ASSERT_NO_FATAL_FAILURE(pause());
        }
        // The closing signal tells a quit from a mere hide: one emission is expected for a quit,
        // none when the window goes to the tray.
        QSignalSpy closing(app->window(), &MainWindow::closing);
        if (c.byQuit)
            app->window()->quit();
        else
            app->window()->close();
        EXPECT_EQ(closing.count(), c.expectQuit ? 1 : 0);
        if (!c.expectQuit) {
            EXPECT_FALSE(app->window()->isVisible());
            EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackStatePlaying)
                << "the music goes on in the tray";
            app->trayIcon()->toggleWindow();
            EXPECT_TRUE(app->window()->isVisible()) << "the tray brings the window back";
        }
        // Ends this case's application before the next launch; gtest calls TearDown once more
        // after the test body.
        TearDown();
    }
}

TEST_F(Tray, TheTooltipAndTheMenuFollowThePlayer) {
    launch(true);
    TrayIcon *tray = app->trayIcon();
    QList<QAction *> actions;
    for (QAction *action : tray->menu()->actions())
        if (!action->isSeparator())
            actions.append(action);
    // Separators are left out, so the indexes below count real entries only; the size check keeps
    // them in range.
    ASSERT_EQ(actions.size(), 5);
    QAction *playPause = actions[0], *next = actions[1], *showWindow = actions[3];
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Velmor"));
    EXPECT_EQ(playPause->text(), QStringLiteral("Играть"));

    // Two tracks, so that the next entry is enabled and has somewhere to go.
    ASSERT_NO_FATAL_FAILURE(play(2));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Песня a — Исполнитель a · Velmor"));
    EXPECT_EQ(playPause->text(), QStringLiteral("Пауза"));
    EXPECT_TRUE(next->isEnabled());

    playPause->trigger();
    ASSERT_TRUE(waitFor([&] {
        return player->playbackState() == MoviePlayerController::PlaybackStatePaused;
    })) << "the menu's play/pause pauses";
    EXPECT_EQ(playPause->text(), QStringLiteral("Играть"));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Velmor"));

    next->trigger();
    ASSERT_TRUE(waitFor([&] { return player->current() == 1; })) << "the menu's next moves on";

    // Emitted by hand because the menu is never opened here; the window entry's text is read only
    // after this signal.
    emit tray->menu()->aboutToShow();
    EXPECT_EQ(showWindow->text(), QStringLiteral("Скрыть окно"));
    showWindow->trigger();
    EXPECT_FALSE(app->window()->isVisible());
    emit tray->menu()->aboutToShow();
    EXPECT_EQ(showWindow->text(), QStringLiteral("Показать окно"));
}

} // namespace
