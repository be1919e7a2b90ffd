// ViewController: a screen (the phone's view controller). Its view is made the first time it is
// needed (shown, or view() asked for), when viewDidLoad() runs; never in the constructor.
// A screen has a title, the buttons of its navigation bar (left and right), toolbar items, and
// may present another screen modally (a dialog over the window).
//
// Screens are owned by the navigation controller they are on, or by whoever presented them;
// work that may outlive a screen holds a QPointer (or a weak reference) and checks it.
//
// Threads: main thread only.
#pragma once

#include "ui/TabBarItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QDialog;

namespace velmor {

class BarButtonItem;
class NavigationController;
class RefreshControl;
class TabBarController;

class ViewController : public QObject {
    Q_OBJECT

  public:
    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    // The root view; loads it (and runs viewDidLoad) the first time.
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    NavigationController *navigationController() const;
    TabBarController *tabBarController() const;
    TabBarItem &tabBarItem() { return m_tabBarItem; }
    void setTabBarItem(const TabBarItem &item) { m_tabBarItem = item; }

    // Navigation bar and toolbar content.
    QList<BarButtonItem *> leftBarButtonItems() const { return m_leftItems; }
    QList<BarButtonItem *> rightBarButtonItems() const { return m_rightItems; }
    void setLeftBarButtonItems(const QList<BarButtonItem *> &items);
    void setRightBarButtonItems(const QList<BarButtonItem *> &items);
    QList<BarButtonItem *> toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(const QList<BarButtonItem *> &items, bool animated = false);

    // Modal presentation: the screen shows in a dialog over this one's window, and is owned by
    // it until dismissed.
    void presentViewController(ViewController *controller, bool animated);
    void dismissViewControllerAnimated(bool animated);
    ViewController *presentedViewController() const { return m_presented; }
    ViewController *presentingViewController() const { return m_presenting; }

    // The editing mode of the screen (its list shows delete controls).
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated);
    // The standard edit button: switches editing mode on and off and reads "Изменить" or
    // "Готово" as the mode is. Made on first use; the screen owns it.
    BarButtonItem *editButtonItem();

    // The window's search key (Ctrl+F) and refresh keys (F5, Ctrl+R) ask the screen on top.
    virtual bool focusSearchField() { return false; }
    virtual bool refreshByListener() { return false; }
    // Puts the keyboard into the screen's main content (its list); false when it has none.
    virtual bool focusContent();
    // The screen's pull-down, shown by its navigation bar as a refresh button; none by default.
    virtual RefreshControl *refreshControl() const { return nullptr; }

    // Called by the navigation and tab bar controllers as the screen comes and goes.
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);

  signals:
    void titleChanged(const QString &title);
    void barButtonItemsChanged();
    void toolbarItemsChanged();
    void dismissed();

  protected:
    // Makes the root view; the default is a plain widget.
    virtual QWidget *loadView();
    virtual void viewDidLoad() {}

  private:
    friend class NavigationController;
    friend class TabBarController;

    QPointer<QWidget> m_view;
    QString m_title;
    TabBarItem m_tabBarItem;
    QPointer<NavigationController> m_navigationController;
    QPointer<TabBarController> m_tabBarController;
    QList<BarButtonItem *> m_leftItems;
    QList<BarButtonItem *> m_rightItems;
    QList<BarButtonItem *> m_toolbarItems;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QPointer<QDialog> m_presentationDialog;
    bool m_editing = false;
    bool m_loadingView = false;
    QPointer<BarButtonItem> m_editButtonItem;
};

} // namespace velmor
