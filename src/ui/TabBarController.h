// TabBarController: the tabs of the window, as a side bar down its left edge (each tab an icon
// over its title, the selected one marked) beside the selected tab's screen. Ctrl+1 to Ctrl+9
// select the tabs in order.
//
// Threads: main thread only.
#pragma once

#include "ui/ViewController.h"

#include <QPointer>

#include <vector>

class QButtonGroup;
class QStackedWidget;
class QVBoxLayout;

namespace velmor {

class TabBarController : public ViewController {
    Q_OBJECT

  public:
    explicit TabBarController(QObject *parent = nullptr);

    void setViewControllers(const std::vector<ViewController *> &controllers, bool animated);
    std::vector<ViewController *> viewControllers() const;
    ViewController *selectedViewController() const;
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // The side bar, where action sheets are shown from.
    QWidget *tabBar() const { return m_tabBar; }

  signals:
    void selectedIndexChanged(int index);

  protected:
    QWidget *loadView() override;

  private:
    void rebuildTabBar();

    std::vector<QPointer<ViewController>> m_controllers;
    int m_selectedIndex = -1;
    QWidget *m_tabBar = nullptr;
    QVBoxLayout *m_tabLayout = nullptr;
    QButtonGroup *m_buttons = nullptr;
    QStackedWidget *m_pages = nullptr;
};

} // namespace velmor
