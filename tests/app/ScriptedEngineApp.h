// The application against the shared stand-in with a scripted player engine, for the screen
// tests of the browse screens and of what follows the player (the now-playing bar, the download
// progress, the tray): it launches signed in with no last run to restore, and the engine is made
// at the player's first use.
#pragma once

#include "ScreenTestSupport.h"
#include "ScriptedPlayerBackend.h"
#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "model/Item.h"
#include "playback/PlayerController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmor::test {

// A track that plays from its remote address at once: "Песня <id>" by "Исполнитель <id>".
inline std::shared_ptr<Item> playableTrack(const QString &id) {
    auto item = Item::create();
    item->setItemId(id);
    item->setToken(QStringLiteral("tok"));
    item->setTitle(QStringLiteral("Песня ") + id);
    item->setSubtitle(QStringLiteral("Исполнитель ") + id);
    item->setDownloadURL(
        Url::fromString(QStringLiteral("https://media.example/") + id + QStringLiteral(".mp3")));
    item->setHasDownloadURL(true);
    return item;
}

class ScriptedEngineApp : public ::testing::Test {
  public:
    static void SetUpTestSuite() { useSharedService(); }
    void TearDown() override {
        if (app)
            app->applicationWillTerminate();
        app.reset();
        settle(50);
    }

  protected:
    // Signs the listener in, forgets the last run and launches; beforeLaunch may set the
    // application up first.
    void launch(const std::function<void(AppDelegate &)> &beforeLaunch = {}) {
        UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
        forgetLastRun();
        start(beforeLaunch);
    }
    // Launches on the profile as it is: after a quit, the next start of the same listener.
    void start(const std::function<void(AppDelegate &)> &beforeLaunch = {}) {
        app = std::make_unique<AppDelegate>([this](QString *) {
            auto backend = std::make_unique<ScriptedPlayerBackend>();
            engine = backend.get();
            return backend;
        });
        if (beforeLaunch)
            beforeLaunch(*app);
        app->applicationDidFinishLaunching();
        player = app->player();
    }
    // Puts item at the top of the queue and plays it until the engine says it plays, 200 s long.
    void startPlaying(const std::shared_ptr<Item> &item) {
        bool started = false;
        player->addToTopAndPlay(item, [&] { started = true; });
        ASSERT_TRUE(waitFor([&] { return started && engine; }));
        engine->open(200);
        ASSERT_TRUE(waitFor([&] {
            return player->playbackState() == MoviePlayerController::PlaybackStatePlaying;
        }));
    }

    std::unique_ptr<AppDelegate> app;
    ScriptedPlayerBackend *engine = nullptr;
    PlayerController *player = nullptr;
};

} // namespace velmor::test
