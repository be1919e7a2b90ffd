// NavigationController: a stack of screens under a navigation bar (back button with the
// previous screen's title, the screen's title, its left and right buttons, and a refresh button
// with a busy mark where the screen has a pull-down), with the screen's toolbar at the bottom.
// Alt+Left (and Backspace in a list) goes back.
//
// Threads: main thread only.
#pragma once

#include "ui/ViewController.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;
class QToolButton;

namespace velmor {

class ActivityIndicatorView;
class ElidingLabel;
class RefreshControl;

class NavigationController : public ViewController {
    Q_OBJECT

  public:
    explicit NavigationController(ViewController *rootViewController, QObject *parent = nullptr);

    void pushViewController(ViewController *controller, bool animated);
    ViewController *popViewControllerAnimated(bool animated);
    ViewController *topViewController() const;
    std::vector<ViewController *> viewControllers() const;

    bool focusSearchField() override;
    bool refreshByListener() override;
    bool focusContent() override;

    void viewWillAppear(bool animated) override;

  signals:
    void topViewControllerChanged();

  protected:
    QWidget *loadView() override;

  private:
    void updateBar();
    void updateToolbar();
    void ensureToolbar();
    void connectTop();

    std::vector<QPointer<ViewController>> m_stack;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_bar = nullptr;
    QToolButton *m_backButton = nullptr;
    ElidingLabel *m_titleLabel = nullptr;
    QHBoxLayout *m_leftButtons = nullptr;
    QHBoxLayout *m_rightButtons = nullptr;
    QToolButton *m_refreshButton = nullptr;
    ActivityIndicatorView *m_refreshBusy = nullptr;
    QVBoxLayout *m_layout = nullptr; // the view's
    QToolBar *m_toolbar = nullptr;   // made with the first toolbar items
    QPointer<RefreshControl> m_refreshControl;
    QMetaObject::Connection m_titleConnection;
    QMetaObject::Connection m_itemsConnection;
    QMetaObject::Connection m_toolbarConnection;
    QMetaObject::Connection m_refreshConnection;
};

} // namespace velmor
