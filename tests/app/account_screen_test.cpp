// Leaving the account: signing out, and a token the service no longer accepts.
#include "ScreenTestSupport.h"

#include "ScriptedPlayerBackend.h"
#include "model/Item.h"
#include "playback/PlayerController.h"
#include "screens/browse/FavoritesViewController.h"
#include "screens/signin/VelmorConnect.h"
#include "ui/WebView.h"

#include "cVelmorMusic.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>

using namespace velmor;
using namespace velmor::test;

namespace {

// A namespace-scope constant is initialised before main() makes the application object, so the
// engine's environment variables are in place before anything can start the engine.
const bool g_webEnginePrepared = [] {
    WebView::prepareApplication();
    return true;
}();

// Launches the application on the profile as it stands, so each test stores its token and uid
// before calling launch(), and a second launch() acts as the next start of the same listener.
class Account : public ::testing::Test {
  public:
    static void SetUpTestSuite() { useSharedService(); }

    void launch() {
        // The backend belongs to the application; engine only borrows it, stays null until the
        // factory is called, and must not be used after app.reset().
        app = std::make_unique<AppDelegate>([this](QString *) {
            auto backend = std::make_unique<ScriptedPlayerBackend>();
            engine = backend.get();
            return backend;
        });
        app->applicationDidFinishLaunching();
    }
    void TearDown() override {
        // A test may already have reset the application, as the worker test does, and then there
        // is nothing to terminate.
        if (app)
            app->applicationWillTerminate();
        app.reset();
        settle(50);
    }
    // Null both when the feed presents nothing and when it presents some other screen.
    VelmorConnect *signInShown() const {
        return qobject_cast<VelmorConnect *>(feedOf(*app)->presentedViewController());
    }
    static QString tokenFile() { return Profile::privateDirectory() + QStringLiteral("/token"); }
    // A missing file, an empty one and one holding only whitespace all count as no token.
    static bool tokenFileHoldsAToken() {
        QFile file(tokenFile());
        return file.open(QIODevice::ReadOnly) && !file.readAll().trimmed().isEmpty();
    }

    std::unique_ptr<AppDelegate> app;
    ScriptedPlayerBackend *engine = nullptr;
};

TEST_F(Account, SigningOutForgetsTheAccountKeepsTheQueueStoppedAndTheNextStartAsksToSignIn) {
    UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
    // The token is written to disk some time after setToken() returns, and the next check reads
    // the file itself, so the pending write has to finish first.
    ASSERT_TRUE(waitFor([] { return !UserDefaults::standard().hasPendingTokenWrite(); }));
    ASSERT_TRUE(tokenFileHoldsAToken());
    UserDefaults::standard().setInteger(std::stoi(sharedService().setting("VELMOR_DEMO_UID")),
                                        QStringLiteral("uid"));
    launch();
    FeedViewController *feed = feedOf(*app);
    std::shared_ptr<Item> track;
    // The feed is read again on every poll, since its tracks arrive after the playlists; the last
    // track found is the one kept.
    ASSERT_TRUE(waitFor([&] {
        for (const auto &item : *feed->loadedData())
            if (item->itemType() == Item::Track)
                track = item;
        return track != nullptr;
    })) << "the feed's playlists come first, its tracks after them";
    PlayerController *player = app->player();
    bool started = false;
    player->addToTopAndPlay(track, [&] { started = true; });
    ASSERT_TRUE(waitFor([&] { return started; }));
    app->likedTracks().setLiked(track, true);
    // What an earlier sign-in left in the pages' storage (a name the engine never makes itself,
    // since the sign-in screen shown afterwards opens a fresh storage there).
    const QString cookies =
        VelmorConnect::webStorageDirectory() + QStringLiteral("/storage/earlier-sign-in");
    QDir().mkpath(QFileInfo(cookies).path());
    // The temporary QFile creates the file and closes it at the end of the statement; an empty
    // file will do, as only its existence is checked.
    QFile(cookies).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(cookies));

    app->signOut();

    EXPECT_FALSE(UserDefaults::standard().token());
    // Signing out changes the stored token through the same delayed write, so the file is looked
    // at only once that is done.
    ASSERT_TRUE(waitFor([] { return !UserDefaults::standard().hasPendingTokenWrite(); }));
    EXPECT_FALSE(tokenFileHoldsAToken()) << "the token left the token file";
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("uid")), 0);
    EXPECT_TRUE(app->likedTracks().items()->empty());
    EXPECT_FALSE(QFile::exists(cookies))
        << "the sign-in pages' storage is cleared, so the next sign-in asks again";
    EXPECT_EQ(player->playlist().size(), 1u) << "the queue stays";
    EXPECT_EQ(player->currentPlaybackRate(), 0) << "stopped";
    // The test still holds the item it queued, so this sees the token being taken off the track
    // itself and not just out of the settings.
    EXPECT_FALSE(track->token()) << "no report or fetch goes out with the old token";
    EXPECT_NE(signInShown(), nullptr);

    // Quits and starts again on the same profile, without signing in or removing the last run; the
    // sign-in screen must be up as soon as launch() returns, as nothing waits for it.
    app->applicationWillTerminate();
    app.reset();
    settle(50);
    launch();
    EXPECT_NE(signInShown(), nullptr) << "the next start asks to sign in";
}

// The service holds the favourites asked for at launch past the sign-out: when the reply
// comes, the account it belonged to is gone and nothing of it may show.
TEST_F(Account, AFavouritesLoadThatEndsAfterSigningOutDeliversNothing) {
    UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
    UserDefaults::standard().setInteger(std::stoi(sharedService().setting("VELMOR_DEMO_UID")),
                                        QStringLiteral("uid"));
    addFault("*/likes/tracks=latency:ms=1000,times=1");
    // The rule is dropped after its single use, so an empty rule list means the favourites request
    // has reached the service and its 1000 ms delay has begun. A reply that is not a list counts
    // as not yet.
    const auto heldBack = [] {
        Service &service = sharedService();
        JsonDoc faults =
            parseJson(service.get(service.setting("VELMOR_API_BASE") + "/debug/faults").body);
        const cJSON *rules = at(faults.get(), "result");
        return cJSON_IsArray(rules) && cJSON_GetArraySize(rules) == 0; // its one use is spent
    };
    launch();
    ASSERT_TRUE(waitFor(heldBack)) << "the favourites request is at the service, held back";

    app->signOut();
    // Longer than the 1000 ms hold, which leaves about 800 ms for the late reply to be handled
    // before the lists are checked.
    settle(1800); // the held reply arrives meanwhile

    clearFaults();
    EXPECT_TRUE(app->likedTracks().items()->empty()) << "the favourites of the account signed out";
    auto *favorites =
        qobject_cast<FavoritesViewController *>(tabAt(*app, 3)->viewControllers().front());
    ASSERT_NE(favorites, nullptr);
    EXPECT_EQ(favorites->tableView()->numberOfRows(), 0);
}

TEST_F(Account, ARefusedTokenShowsTheSignInScreenOnceAndKeepsTheQueue) {
    UserDefaults::standard().setToken(QStringLiteral("vt1.no-longer-valid"));
    UserDefaults::standard().setInteger(1000, QStringLiteral("uid"));
    launch();
    auto queued = Item::create();
    queued->setItemId(QStringLiteral("kept"));
    app->player()->addToLast(queued);
    // The feed's and the favourites' first loads both meet the refusal.
    ASSERT_TRUE(waitFor([&] { return signInShown() != nullptr; }));
    // A QPointer turns null if the screen is deleted during the wait, so a second screen that
    // happened to reuse its address could not pass for the first.
    QPointer<VelmorConnect> first = signInShown();
    settle(800);
    EXPECT_EQ(signInShown(), first.data()) << "one sign-in screen, not one per refused request";
    EXPECT_FALSE(UserDefaults::standard().token());
    EXPECT_EQ(app->player()->playlist().size(), 1u);

    first->dismissViewControllerAnimated(false);
    // With the token already forgotten, a refresh must not bring the sign-in screen back.
    feedOf(*app)->refreshByListener();
    settle(800);
    EXPECT_EQ(signInShown(), nullptr) << "no token left, so nothing asks again in a loop";
}

// A load's worker may meet the refusal while the application quits: what it reports reaches the
// application only while it exists, and touches nothing once it has gone.
TEST_F(Account, ARefusalReportedFromAWorkerForgetsTheTokenOnlyWhileTheApplicationExists) {
    // The first round reports the refusal to a living application, the second to one already
    // destroyed.
    for (const bool appGoneFirst : {false, true}) {
        SCOPED_TRACE(appGoneFirst ? "application gone" : "application there");
        const QString token = QStringLiteral("vt1.no-longer-valid");
        // Stored anew in each round, because the first round ends with the token forgotten.
        UserDefaults::standard().setToken(token);
        // The application is made but not launched here, so the worker's request is the one under
        // test.
        app = std::make_unique<AppDelegate>(
            [](QString *) { return std::make_unique<ScriptedPlayerBackend>(); });
        // Handed to the C callback as user_data and written on the worker; it is read only after
        // join(), so it needs no lock and outlives the thread.
        struct Reported {
            AppServices::FailureReporter report;
            bool sawRefusal = false;
        } reported{app->failureReporter()};
        if (appGoneFirst)
            app.reset();
        // The UTF-8 bytes are captured by value, which keeps the pointer given to the library
        // valid for as long as the thread runs.
        std::thread worker([&reported, text = token.toUtf8()] {
            c_velmor_music_get_feed(
                text.constData(), "100x100", &reported,
                [](void *user_data, playlist_t *, track_t *, const char *error) {
                    auto *seen = static_cast<Reported *>(user_data);
                    if (error && c_velmor_music_is_authorization_failure(error))
                        seen->sawRefusal = true;
                    if (error)
                        seen->report(error);
                    return 0;
                });
        });
        worker.join();
        ASSERT_TRUE(reported.sawRefusal) << "the service refused the token";
        settle(100); // the report goes to the main thread
        // With the application there, has_value() must be false, equal to appGoneFirst; with it
        // gone the token must remain, so both are true.
        EXPECT_EQ(UserDefaults::standard().token().has_value(), appGoneFirst);
        app.reset();
    }
}

} // namespace
