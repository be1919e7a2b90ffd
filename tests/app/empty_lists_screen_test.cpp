// A new account with nothing of its own yet: the favourites and playlists tabs say so in the
// listener's words once their loads end, instead of an empty list or a spinner.
#include "ServiceProcess.h"

#include "ScriptedPlayerBackend.h"
#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/RootViewController.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "screens/browse/FavoritesViewController.h"
#include "screens/browse/PlaylistsViewController.h"
#include "ui/ListStateView.h"
#include "ui/NavigationController.h"

#include "cVelmorSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

// The index must be that of a tab holding a NavigationController, whose first screen is taken. A
// first screen of another type gives null, which the test asserts against before using it.
template <typename Screen> Screen *tabScreen(AppDelegate &app, int index) {
    auto *navigation = qobject_cast<NavigationController *>(
        app.window()->rootViewController()->viewControllers().at(index));
    return qobject_cast<Screen *>(navigation->viewControllers().front());
}

// Both lists go through the same checks: the state view shows its own headline and a detail text,
// the loaded data is empty and no spinner turns.
TEST(EmptyLists, ANewAccountsFavouritesAndPlaylistsSayThereIsNothingYet) {
    QTemporaryDir profile;
    qputenv("VELMOR_TOKEN_STORE", "file");
    Profile::setDirectory(profile.path());
    bool loaded = false;
    UserDefaults::standard().load([&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    // Zero playlists and zero liked tracks make the account empty, while the service still has
    // five tracks of its own.
    Service service({"--tracks", "5", "--playlists", "0", "--liked", "0"});
    c_velmor_set_setting(C_VELMOR_API_BASE, service.base().c_str());
    c_velmor_set_setting(C_VELMOR_CA_FILE, service.setting("VELMOR_CA_FILE").c_str());
    UserDefaults::standard().setToken(QString::fromStdString(service.signIn()));

    // The app gets a scripted player backend, so no real audio engine takes part.
    AppDelegate app([](QString *) { return std::make_unique<ScriptedPlayerBackend>(); });
    app.applicationDidFinishLaunching();
    auto *favourites = tabScreen<FavoritesViewController>(app, 3);
    auto *playlists = tabScreen<PlaylistsViewController>(app, 4);
    // The favourites load at launch, before their tab is first shown; the playlists at that
    // first showing.
    ASSERT_NE(favourites, nullptr);
    ASSERT_NE(playlists, nullptr);
    // The favourites count as loaded once their sync has no operations left. Ten seconds is the
    // longest wait.
    ASSERT_TRUE(waitFor([&] { return !favourites->syncData().operationCount(); }, 10000));
    // Asking for the views stands for the first showing of the two tabs.
    favourites->view();
    playlists->view();
    struct Case {
        ListViewController *screen;
        const char *headline;
    };
    // The headlines are narrow UTF-8 literals, so they are turned into QString with fromUtf8
    // before they are compared.
    for (const Case &c : {Case{favourites, "Вы пока ничего не отметили"},
                          Case{playlists, "У вас пока нет плейлистов"}}) {
        SCOPED_TRACE(c.headline);
        ASSERT_TRUE(waitFor([&] { return c.screen->stateView()->isShowing(); }, 10000));
        EXPECT_EQ(c.screen->stateView()->headline(), QString::fromUtf8(c.headline));
        EXPECT_FALSE(c.screen->stateView()->detail().isEmpty());
        EXPECT_TRUE(c.screen->loadedData()->empty());
        // A screen may have no spinner; if it has one, it must have stopped by the time the text
        // shows.
        if (c.screen->spinner()) {
            EXPECT_FALSE(c.screen->spinner()->isAnimating());
        }
    }
    app.applicationWillTerminate();
}

} // namespace
