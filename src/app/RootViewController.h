// RootViewController: the window's tabs. When its view loads it makes the five screens, each in
// a navigation controller of its own: Feed, Search, Player, Favorites and Playlists, tags 0 to 4.
//
// Threads: main thread only.
#pragma once

#include "ui/TabBarController.h"

namespace velmor {

class RootViewController : public TabBarController {
    Q_OBJECT

  public:
    explicit RootViewController(QObject *parent = nullptr);

  protected:
    void viewDidLoad() override;
};

} // namespace velmor
