// The sign-in screen through the real browser engine against the stand-in's OAuth pages, and
// tracks played through the real audio engine (silent output) until the service has their play
// reports: the first start of a new listener, and a start with a stored token.
#include "ScreenTestSupport.h"
#include "SignInPage.h"

#include "model/Item.h"
#include "playback/PlayerController.h"
#include "screens/actions/ActionSheet.h"
#include "screens/search/SearchViewController.h"
#include "screens/signin/VelmorConnect.h"
#include "ui/AlertView.h"
#include "ui/WebView.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// The initializer of this namespace-scope constant runs before main, so the engine is prepared
// ahead of an application object created there. Nothing reads the value; it only gives the call a
// place to run.
const bool g_webEnginePrepared = prepareWebEngineAndSilence();

// Every test starts without a token and launches its own application against the service the suite
// shares. Token and settings outlive a single application object, so SetUp clears the one and
// TearDown puts the OAuth host back.
class SignIn : public ::testing::Test {
  public:
    static void SetUpTestSuite() { useSharedService(); }
    void SetUp() override { UserDefaults::standard().setToken(std::nullopt); }
    void TearDown() override {
        // A fatal assertion can end a test before the launch, and TearDown still runs then, so app
        // may be null here.
        if (app)
            app->applicationWillTerminate();
        app.reset();
        // One test points the host at a dead address. Without this line the tests after it would
        // load their sign-in page from there too.
        c_velmor_set_setting(C_VELMOR_OAUTH_HOST,
                             sharedService().setting("VELMOR_OAUTH_HOST").c_str());
        settle(50);
    }

    // Launches the application and returns what the feed presents, or null when that is nothing or
    // another kind of screen, so callers assert on it first. The pointer does not own the screen,
    // which can be deleted while the application still runs.
    VelmorConnect *launchToSignIn() {
        app = std::make_unique<AppDelegate>();
        app->applicationDidFinishLaunching();
        VelmorConnect *screen =
            qobject_cast<VelmorConnect *>(feedOf(*app)->presentedViewController());
        return screen;
    }

    // Held by the fixture and not by the test body, so that TearDown can still shut the
    // application down in order after a failed assertion.
    std::unique_ptr<AppDelegate> app;
};

// A fresh profile: Search is opened (and asked) before signing in, the listener signs in through
// the page, and then a feed track, a favourite and that search's best match play, one after the
// other, through the real engine. Before the fix every one of them failed with "no token" until
// a restart, and the feed and favourites stayed empty until F5.
TEST_F(SignIn, ANewListenerSignsInAndPlaysFromTheFeedTheFavouritesAndASearchOpenedBefore) {
    VelmorConnect *screen = launchToSignIn();
    ASSERT_NE(screen, nullptr) << "no stored token: the launch presents the sign-in screen";
    ASSERT_NE(screen->webView(), nullptr);
    FeedViewController *feed = feedOf(*app);
    EXPECT_EQ(feed->stateView()->headline(), QStringLiteral("Вы не вошли в Velmor"));
    ASSERT_NE(feed->stateView()->button(), nullptr);
    EXPECT_EQ(feed->stateView()->button()->text(), QStringLiteral("Войти"));

    // Tab 1 is the search. The cast gives null if another controller stands at the bottom of that
    // tab's stack.
    auto *search = qobject_cast<SearchViewController *>(tabAt(*app, 1)->viewControllers().front());
    ASSERT_NE(search, nullptr);
    search->view();
    search->searchBar()->setText(QStringLiteral("Зимний"));
    search->searchBarSearchButtonClicked();
    EXPECT_EQ(search->stateView()->headline(), QStringLiteral("Вы не вошли в Velmor"))
        << "a search without a token offers the sign-in";

    // The page loads asynchronously, so the login field must exist before the demo login is sent
    // to it.
    ASSERT_TRUE(
        waitFor([&] { return pageHas(screen, QStringLiteral("input[name=login]")); }, 20000));
    EXPECT_TRUE(waitFor([&] { return !screen->spinner()->isAnimating(); }, 10000))
        << "a finished page stops the spinner";
    sendTheDemoLogin(screen);
    ASSERT_TRUE(
        waitFor([&] { return pageHas(screen, QStringLiteral("button[value=allow]")); }, 20000));
    EXPECT_FALSE(UserDefaults::standard().token()) << "the consent page holds no token yet";
    // QPointer turns null when the screen is deleted, so the wait below can see the deletion
    // without touching a dangling pointer.
    QPointer<VelmorConnect> guard(screen);
    agreeOnTheConsentPage(screen);
    ASSERT_TRUE(waitFor([&] { return UserDefaults::standard().token().has_value(); }, 20000));
    ASSERT_TRUE(waitFor([&] {
        // Qt may hold a deleteLater back while a nested or hand-run event loop is turning.
        // Delivering the deferred deletions on each check lets the closed screen really go away
        // within the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    })) << "the screen closes once the token is stored";
    const std::optional<QString> token = UserDefaults::standard().token();

    // No refresh: the sign-in fills the lists, the search that was asked before included. The
    // feed's playlists arrive before its tracks, so wait for a track, not for any row.
    std::shared_ptr<Item> feedTrack;
    // The list is read anew on each check because it grows as answers arrive; the first track
    // found is kept for playing below.
    ASSERT_TRUE(waitFor([&] {
        for (const auto &item : *feed->loadedData())
            if (item->itemType() == Item::Track) {
                feedTrack = item;
                return true;
            }
        return false;
    })) << "the feed loads its tracks by itself after the sign-in";
    ASSERT_TRUE(waitFor([&] { return !app->likedTracks().items()->empty(); }))
        << "the favourites load by itself after the sign-in";
    ASSERT_TRUE(waitFor([&] { return !search->best()->empty(); }))
        << "the search asked before the sign-in runs with the new token";
    EXPECT_FALSE(feed->stateView()->isShowing());
    EXPECT_FALSE(search->stateView()->isShowing());

    // back() and front() need lists that are not empty, which the waits above have made sure of.
    const std::shared_ptr<Item> favourite = app->likedTracks().items()->back();
    const std::shared_ptr<Item> hit = search->best()->front();
    ASSERT_EQ(hit->itemType(), Item::Track);

    PlayerController *player = app->player();
    // Counted before anything plays, since the shared service may already hold reports from other
    // tests; only a higher number proves a new one.
    const int reportsBefore = reportsOnService();
    struct Choice {
        const char *from;
        std::shared_ptr<Item> item;
    };
    // The three items play one after another in the same player, and the trace names the source of
    // the one that failed.
    for (const Choice &choice :
         {Choice{"feed", feedTrack}, Choice{"favourites", favourite}, Choice{"search", hit}}) {
        SCOPED_TRACE(choice.from);
        auto sheet = ActionSheet::initWithItem(choice.item, false, *app, {});
        sheet->showFromTabBar(app->window()->rootViewController()->tabBar());
        sheet->dismissWithClickedButtonIndex(0); // "играть"
        // The address comes only with the token: the service refuses a download without it.
        ASSERT_TRUE(waitFor(
            [&] {
                // The state alone would not do: it can still say playing from the previous choice,
                // so the current item is compared as well.
                return player->nowPlaying() == choice.item &&
                       player->playbackState() == MoviePlayerController::PlaybackStatePlaying;
            },
            20000));
        EXPECT_FALSE(player->hasFailedToLoad(choice.item));
        // Each item must carry the token stored by this sign-in, including the hit of the search
        // that was first asked without one.
        EXPECT_EQ(choice.item->token(), token);
    }
    // 25 seconds leave room for two reporting periods of 10 seconds, so one late report does not
    // fail the test.
    ASSERT_TRUE(waitFor([&] { return reportsOnService() > reportsBefore; }, 25000))
        << "a report every 10 seconds of playing, with the new token";
}

TEST_F(SignIn, AFailedLoadShowsTheAlertAndKeepsTheScreen) {
    // Set before the launch, because the launch itself starts loading the page.
    c_velmor_set_setting(C_VELMOR_OAUTH_HOST, "127.0.0.1:9"); // nothing listens there
    VelmorConnect *screen = launchToSignIn();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().isEmpty(); }, 20000));
    AlertView *alert = AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), QStringLiteral("error"));
    EXPECT_EQ(alert->message(), QStringLiteral("Can't connect to Velmor OAuth Server"));
    alert->dismissWithClickedButtonIndex(0);
    EXPECT_EQ(feedOf(*app)->presentedViewController(), screen) << "the screen stays up";
    EXPECT_FALSE(UserDefaults::standard().token());
}

TEST_F(SignIn, ATokenOnAPageOfAnotherOriginIsNotTaken) {
    VelmorConnect *screen = launchToSignIn();
    ASSERT_NE(screen, nullptr);
    // The real page is waited for first, so the planted one replaces a loaded page and does not
    // race with its loading.
    ASSERT_TRUE(
        waitFor([&] { return pageHas(screen, QStringLiteral("input[name=login]")); }, 20000));
    // The folder is deleted with its contents at the end of the test, so the file stays in place
    // while the engine reads it.
    QTemporaryDir folder;
    QFile page(folder.filePath(QStringLiteral("planted.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The browser decodes &amp;amp; to a plain ampersand, so the text on the page reads as a
    // complete token answer.
    page.write("<html><body><p>access_token=planted&amp;token_type=bearer</p></body></html>");
    page.close();
    screen->webView()->loadRequest(QUrl::fromLocalFile(page.fileName()));
    ASSERT_TRUE(waitFor([&] { return pageHas(screen, QStringLiteral("p")); }, 20000));
    // The absence of a token cannot be waited for, so the screen gets half a second after the page
    // has loaded to take one wrongly.
    settle(500);
    EXPECT_FALSE(UserDefaults::standard().token())
        << "only the sign-in server's https pages hand over a token";

    struct Case {
        const char *address;
        bool isSignInPage;
    };
    const std::string host = sharedService().setting("VELMOR_OAUTH_HOST");
    // The second row differs from the first only in its scheme. The last two use https with
    // another host or port, so neither https nor the path is enough by itself.
    const Case cases[] = {
        {"https://HOST/authorize", true},
        {"http://HOST/authorize", false},
        {"https://evil.example/authorize", false},
        {"https://127.0.0.1:1/authorize", false},
    };
    for (const Case &c : cases) {
        QString address = QString::fromLatin1(c.address);
        // HOST stands for the service's address, known only at run time; rows without it stay as
        // written.
        address.replace(QStringLiteral("HOST"), QString::fromStdString(host));
        EXPECT_EQ(VelmorConnect::isOAuthPage(QUrl(address)), c.isSignInPage) << c.address;
    }
}

TEST_F(SignIn, AStoredTokenPlaysAFeedTrackThroughTheEngineAndTheServiceGetsItsReports) {
    // Stored before the application is built, so that the launch already finds it.
    UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
    app = std::make_unique<AppDelegate>();
    app->applicationDidFinishLaunching();
    FeedViewController *feed = feedOf(*app);
    EXPECT_EQ(feed->presentedViewController(), nullptr) << "a stored token: no sign-in screen";
    ASSERT_TRUE(waitFor([&] { return !feed->loadedData()->empty(); }));
    std::shared_ptr<Item> track;
    ASSERT_TRUE(waitFor([&] {
        // The loop does not stop at a match, so the last track in the list is the one played.
        for (const auto &item : *feed->loadedData())
            if (item->itemType() == Item::Track)
                track = item;
        return track != nullptr;
    }));
    EXPECT_EQ(track->token(), UserDefaults::standard().token());
    const int reportsBefore = reportsOnService();
    auto sheet = ActionSheet::initWithItem(track, false, *app, {});
    sheet->showFromTabBar(app->window()->rootViewController()->tabBar());
    sheet->dismissWithClickedButtonIndex(0);
    PlayerController *player = app->player();
    // This application has played nothing before, so the state is enough to wait for, and the item
    // is compared once afterwards.
    ASSERT_TRUE(waitFor(
        [&] { return player->playbackState() == MoviePlayerController::PlaybackStatePlaying; },
        20000));
    EXPECT_EQ(player->nowPlaying(), track);
    ASSERT_TRUE(waitFor([&] { return reportsOnService() > reportsBefore; }, 25000))
        << "a report every 10 seconds of playing";
}

} // namespace
