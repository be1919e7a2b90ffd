/*
 * Builds the five tabs when the root view loads: the feed and four placeholders, each in its own
 * navigation controller with its own tab bar item.
 */
#include "RootViewController.h"

#include "FeedViewController.h"
#include "Images.h"
#include "NavigationController.h"
#include "PlaceholderViewController.h"

namespace velmor {

RootViewController::RootViewController(QObject *parent) : TabBarController(parent) {}

void RootViewController::viewDidLoad() {
    struct Tab {
        ViewController *screen;
        TabBarItem item;
    };
    // The order here is the order of the tabs, and the numbers 0 to 4 follow it. DemoTour expects
    // the feed at index 0.
    const Tab tabs[] = {
        {new FeedViewController, TabBarItem::withSystemItem(TabBarItem::Featured, 0)},
        {new PlaceholderViewController(QStringLiteral("Поиск")), TabBarItem::withSystemItem(TabBarItem::Search, 1)},
        {new PlaceholderViewController(QStringLiteral("Плеер")),
         TabBarItem::withTitle(QStringLiteral("Плеер"), Images::imageNamed(QStringLiteral("player")), 2)},
        {new PlaceholderViewController(QStringLiteral("Избранное")),
         TabBarItem::withSystemItem(TabBarItem::Favorites, 3)},
        {new PlaceholderViewController(QStringLiteral("Плейлисты")),
         TabBarItem::withTitle(QStringLiteral("Плейлисты"), Images::imageNamed(QStringLiteral("playlist")), 4)},
    };
    std::vector<ViewController *> controllers;
    for (const Tab &tab : tabs) {
        // Each screen gets its own stack, so one tab's pushed screens do not affect another's, and
        // Backspace in MainWindow has a controller to pop.
        auto *navigation = new NavigationController(tab.screen);
        navigation->setTabBarItem(tab.item);
        controllers.push_back(navigation);
    }
    setViewControllers(controllers, true);
}

} // namespace velmor
