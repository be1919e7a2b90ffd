/*
 * Makes the application's five tabs when the tab bar's view loads: feed, search, player,
 * favourites and playlists. Each screen gets the shared AppServices and becomes the root of its
 * own NavigationController, so every tab keeps its own stack.
 */
#include "app/RootViewController.h"

#include "screens/browse/FavoritesViewController.h"
#include "screens/browse/FeedViewController.h"
#include "screens/browse/PlaylistsViewController.h"
#include "screens/player/PlayerViewController.h"
#include "screens/search/SearchViewController.h"
#include "ui/Images.h"
#include "ui/NavigationController.h"

namespace velmor {

RootViewController::RootViewController(AppServices &app, QObject *parent)
    : TabBarController(parent), m_app(app) {}

void RootViewController::viewDidLoad() {
    struct Tab {
        ViewController *screen;
        TabBarItem item;
    };
    // The order here is the order of the tab indexes, and the last number of each item repeats it.
    // MainWindow opens the Player by index 2.
    const Tab tabs[] = {
        {new FeedViewController(m_app), TabBarItem::withSystemItem(TabBarItem::Featured, 0)},
        {new SearchViewController(m_app), TabBarItem::withSystemItem(TabBarItem::Search, 1)},
        {new PlayerViewController(m_app),
         TabBarItem::withTitle(QStringLiteral("Плеер"),
                               Images::imageNamed(QStringLiteral("player")), 2)},
        {new FavoritesViewController(m_app), TabBarItem::withSystemItem(TabBarItem::Favorites, 3)},
        {new PlaylistsViewController(m_app),
         TabBarItem::withTitle(QStringLiteral("Плейлисты"),
                               Images::imageNamed(QStringLiteral("playlist")), 4)},
    };
    std::vector<ViewController *> controllers;
    for (const Tab &tab : tabs) {
        auto *navigation = new NavigationController(tab.screen);
        // The item is set on the navigation controller, since that is what the tab bar holds, not
        // the screen.
        navigation->setTabBarItem(tab.item);
        controllers.push_back(navigation);
    }
    setViewControllers(controllers, true);
}

} // namespace velmor
