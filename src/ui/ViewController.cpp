/*
 * Manages a screen's life: its view is built on first use, its bar items are adopted as children,
 * and another screen can be presented over it in a window-modal dialog. Presenting links the two
 * screens in both directions through m_presented and m_presenting, and dismissing undoes those
 * links before the presented screen is scheduled for deletion. Subclasses hook in through
 * loadView(), viewDidLoad() and the appearance methods.
 */
#include "ui/ViewController.h"
#include "ui/PlainText.h"

#include "ui/BarButtonItem.h"
#include "ui/FocusOrder.h"
#include "ui/NavigationController.h"
#include "ui/ScreenFit.h"
#include "ui/TabBarController.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QVBoxLayout>

namespace velmor {

ViewController::ViewController(QObject *parent) : QObject(parent) {}

// A presented screen is a child of this object and goes with it. The dialog and the view can have
// other parents, so they are scheduled for deletion here.
ViewController::~ViewController() {
    if (m_presentationDialog)
        m_presentationDialog->deleteLater();
    // The view belongs to the screen; a view already in another widget's hands goes with it.
    if (m_view)
        m_view->deleteLater();
}

QWidget *ViewController::view() {
    // The flag stops recursion: a loadView() that calls view() gets null instead of starting a
    // second load. If loadView() returns null, the next call tries again.
    if (!m_view && !m_loadingView) {
        m_loadingView = true;
        m_view = loadView();
        // A name chosen in loadView() is kept; the title only fills an empty one.
        if (m_view && m_view->accessibleName().isEmpty())
            m_view->setAccessibleName(m_title);
        viewDidLoad();
        m_loadingView = false;
    }
    return m_view;
}

bool ViewController::focusContent() {
    QWidget *root = view();
    if (!root || !root->isVisible())
        return false;
    // The first control of the screen in its layout's order.
    const QList<QWidget *> order = tabOrderByLayout(root);
    // A screen with no control in the tab order can still take focus itself if its view accepts
    // Tab focus.
    QWidget *target = !order.isEmpty()                     ? order.first()
                      : root->focusPolicy() & Qt::TabFocus ? root
                                                           : nullptr;
    if (!target)
        return false;
    target->setFocus(Qt::ShortcutFocusReason);
    return true;
}

QWidget *ViewController::loadView() {
    return new QWidget;
}

void ViewController::setTitle(const QString &title) {
    if (m_title == title)
        return;
    m_title = title;
    if (m_view)
        m_view->setAccessibleName(title);
    emit titleChanged(title);
}

NavigationController *ViewController::navigationController() const {
    return m_navigationController.data();
}

// The nearest link wins: the screen's own tab bar, then its navigation controller's, then that of
// the screen presenting it. The last step repeats upwards, so a screen in a dialog finds the tab
// bar beneath it.
TabBarController *ViewController::tabBarController() const {
    if (m_tabBarController)
        return m_tabBarController;
    if (m_navigationController)
        return m_navigationController->tabBarController();
    if (m_presenting)
        return m_presenting->tabBarController();
    return nullptr;
}

// The screen becomes the parent of the items, which are deleted with it. Replaced items are not
// deleted by this call. The list must hold no null entries.
void ViewController::setLeftBarButtonItems(const QList<BarButtonItem *> &items) {
    m_leftItems = items;
    for (BarButtonItem *item : items)
        item->setParent(this);
    emit barButtonItemsChanged();
}

void ViewController::setRightBarButtonItems(const QList<BarButtonItem *> &items) {
    m_rightItems = items;
    for (BarButtonItem *item : items)
        item->setParent(this);
    emit barButtonItemsChanged();
}

void ViewController::setToolbarItems(const QList<BarButtonItem *> &items, bool) {
    m_toolbarItems = items;
    for (BarButtonItem *item : items)
        item->setParent(this);
    emit toolbarItemsChanged();
}

void ViewController::setEditing(bool editing, bool) {
    m_editing = editing;
    // Before the button exists there is nothing to relabel; editButtonItem() reads m_editing when
    // it makes the button.
    if (m_editButtonItem) {
        m_editButtonItem->setText(editing ? tr("Готово") : tr("Изменить"));
        m_editButtonItem->setToolTip(m_editButtonItem->text());
    }
}

BarButtonItem *ViewController::editButtonItem() {
    if (!m_editButtonItem) {
        m_editButtonItem = new BarButtonItem(
            BarButtonItem::Edit, [this] { setEditing(!isEditing(), true); }, this);
        if (m_editing) {
            m_editButtonItem->setText(tr("Готово"));
            m_editButtonItem->setToolTip(m_editButtonItem->text());
        }
    }
    return m_editButtonItem;
}

void ViewController::presentViewController(ViewController *controller, bool) {
    // One screen can be presented at a time; a second request is ignored until the first is
    // dismissed.
    if (!controller || m_presented)
        return;
    QWidget *anchor = m_view ? m_view->window() : QApplication::activeWindow();
    auto *dialog = new QDialog(anchor);
    dialog->setWindowTitle(controller->title().isEmpty() ? QStringLiteral("Velmor")
                                                         : PlainText::oneLine(controller->title()));
    dialog->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Loads the view if needed, and must come before its size is read below.
    QWidget *presentedView = controller->view();
    layout->addWidget(presentedView);
    // A view of 640 by 480 keeps its size, while one that is 200 wide or less gets the default.
    QSize size = presentedView->size().isValid() && presentedView->size().width() > 200
                     ? presentedView->size()
                     : QSize(860, 680);
    dialog->resize(sizeWithinScreen(size, screenOf(anchor)));
    controller->setParent(this);
    // Both links are set before the dialog opens, so the appearance methods can already reach the
    // presenter and its tab bar.
    controller->m_presenting = this;
    m_presented = controller;
    m_presentationDialog = dialog;
    // Closing the dialog (Escape, the window's close button) dismisses the screen.
    connect(dialog, &QDialog::rejected, this, [this] { dismissViewControllerAnimated(false); });
    // open() returns at once instead of waiting for the dialog to close, so the appearance calls
    // follow immediately.
    dialog->open();
    controller->viewWillAppear(false);
    controller->viewDidAppear(false);
}

void ViewController::dismissViewControllerAnimated(bool animated) {
    // Asked of the presented screen itself: its presenter closes it.
    if (!m_presented && m_presenting) {
        m_presenting->dismissViewControllerAnimated(animated);
        return;
    }
    if (!m_presented)
        return;
    QPointer<ViewController> presented = m_presented;
    // Cleared before any callback runs, so a handler of dismissed() can present another screen and
    // a repeated dismissal finds nothing to do.
    m_presented = nullptr;
    if (QDialog *dialog = m_presentationDialog) {
        m_presentationDialog = nullptr;
        // Cuts the rejected connection, so closing the dialog here cannot call this method again.
        dialog->disconnect(this);
        dialog->hide();
        // Deletion is deferred because this call may come from the dialog's own rejected signal.
        dialog->deleteLater();
    }
    if (presented) {
        // m_presenting is still set here, so the screen can use its presenter while it goes away.
        presented->viewWillDisappear(animated);
        presented->m_presenting = nullptr;
        emit presented->dismissed();
        presented->deleteLater();
    }
}

void ViewController::viewWillAppear(bool) {
    // Makes sure the view is loaded by the time the screen appears; an override that skips this
    // call loses that.
    view();
}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}

} // namespace velmor
