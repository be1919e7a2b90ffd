#include "ui/ActionSheetView.h"
#include "ui/PlainText.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace velmor {

namespace {
QPointer<ActionSheetView> g_visible;

// Where the menu opens: beside the current row of the list that has the focus (the row it acts
// on), else in the middle of the window; always on the screen.
QPoint menuPosition(QWidget *window, const QSize &size) {
    QPoint at;
    auto *list = qobject_cast<QAbstractItemView *>(QApplication::focusWidget());
    const QModelIndex current = list ? list->currentIndex() : QModelIndex();
    if (list && current.isValid() && list->window() == window) {
        const QRect row = list->visualRect(current);
        const QPoint rowTopLeft = list->viewport()->mapToGlobal(row.topLeft());
        // Right of the row's title, under its top edge: the row stays readable beside it.
        at = rowTopLeft + QPoint(std::min(row.width() / 3, 240), row.height() / 2);
    } else if (window) {
        at = window->mapToGlobal(
            QPoint((window->width() - size.width()) / 2, (window->height() - size.height()) / 2));
    }
    if (QScreen *screen = window ? window->screen() : QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        at.setX(
            std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        at.setY(
            std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    return at;
}
} // namespace

ActionSheetView::ActionSheetView(const QString &title, const QString &cancelButtonTitle,
                                 const QStringList &otherButtonTitles)
    : m_title(title), m_cancelButtonTitle(cancelButtonTitle),
      m_otherButtonTitles(otherButtonTitles) {}

ActionSheetView::~ActionSheetView() {
    if (m_menu)
        m_menu->deleteLater();
}

QString ActionSheetView::buttonTitleAtIndex(int index) const {
    if (index >= 0 && index < m_otherButtonTitles.size())
        return m_otherButtonTitles[index];
    return index == cancelButtonIndex() ? m_cancelButtonTitle : QString();
}

void ActionSheetView::showFromTabBar(QWidget *tabBar) {
    QWidget *window = tabBar ? tabBar->window() : QApplication::activeWindow();
    m_menu = new QMenu(window);
    // The title is a track's or playlist's name.
    m_menu->setAccessibleName(m_title.isEmpty() ? tr("Действия") : PlainText::oneLine(m_title));
    if (!m_title.isEmpty())
        m_menu->addSection(PlainText::forButton(m_title));
    for (int i = 0; i < m_otherButtonTitles.size(); ++i) {
        QAction *action = m_menu->addAction(m_otherButtonTitles[i]);
        connect(action, &QAction::triggered, this, [this, i] { dismissWithClickedButtonIndex(i); });
    }
    m_menu->addSeparator();
    QAction *cancel = m_menu->addAction(m_cancelButtonTitle);
    connect(cancel, &QAction::triggered, this,
            [this] { dismissWithClickedButtonIndex(cancelButtonIndex()); });
    // Closed without a choice (Escape, a click beside it): the cancel button. The triggered
    // signal of a chosen entry comes after aboutToHide, so the decision waits for the loop.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] { dismissWithClickedButtonIndex(cancelButtonIndex()); });
    });
    g_visible = this;
    m_menu->popup(menuPosition(window, m_menu->sizeHint()));
    if (QAction *first = m_menu->actions().value(m_title.isEmpty() ? 0 : 1))
        m_menu->setActiveAction(first);
}

bool ActionSheetView::isVisible() const {
    return m_menu && m_menu->isVisible();
}

void ActionSheetView::dismissWithClickedButtonIndex(int index) {
    if (m_done)
        return;
    m_done = true;
    if (g_visible == this)
        g_visible = nullptr;
    if (m_menu && m_menu->isVisible())
        m_menu->hide();
    clickedButtonAtIndex(index);
}

ActionSheetView *ActionSheetView::visibleSheet() {
    return g_visible;
}

} // namespace velmor
