// RootViewController: the window's tabs. When its view loads it makes the five screens, each in
// a navigation controller of its own: Feed, Search, Player, Favorites and Playlists, tags 0 to 4.
// Each screen is handed the application's services, which must outlive the tabs.
//
// Threads: main thread only.
#pragma once

#include "ui/TabBarController.h"

namespace velmor {

class AppServices;

class RootViewController : public TabBarController {
    Q_OBJECT

  public:
    explicit RootViewController(AppServices &app, QObject *parent = nullptr);

  protected:
    void viewDidLoad() override;

  private:
    AppServices &m_app;
};

} // namespace velmor
