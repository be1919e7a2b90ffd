#include "ui/SearchBar.h"

#include "ui/Images.h"

#include <QAction>
#include <QKeyEvent>
#include <QToolButton>

namespace velmor {

SearchBar::SearchBar(QWidget *parent) : QLineEdit(parent) {
    // The clear button is an action of the bar's own rather than the line edit's: that one asks
    // the style for its icon when the bar is made, and the style reads the desktop's whole icon
    // theme and decodes its own images for it, before the window's first frame.
    m_clear = addAction(Images::themed(QStringLiteral("edit-clear"), QStringLiteral("clear")),
                        QLineEdit::TrailingPosition);
    m_clear->setVisible(false);
    m_clear->setToolTip(tr("Очистить поиск"));
    connect(m_clear, &QAction::triggered, this, [this] {
        clear();
        emit textEdited(QString());
    });
    addAction(Images::themed(QStringLiteral("edit-find"), QStringLiteral("search")),
              QLineEdit::LeadingPosition);
    setAccessibleName(tr("Поиск"));
    // The field's own buttons (the clear button, the magnifier) are named for screen readers.
    for (QToolButton *button : findChildren<QToolButton *>())
        button->setAccessibleName(button->defaultAction() == m_clear ? tr("Очистить поиск")
                                                                     : tr("Значок поиска"));
    setTextMargins(2, 0, 2, 0);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        if (m_delegate)
            m_delegate->searchBarTextDidChange(text);
    });
}

QSize SearchBar::sizeHint() const {
    return {320, 44};
}

void SearchBar::setPlaceholder(const QString &placeholder) {
    setPlaceholderText(placeholder);
    setAccessibleDescription(placeholder);
}

void SearchBar::resignFirstResponder() {
    if (!hasFocus())
        return;
    // The list the bar sits on takes the keyboard, so the arrows go on working.
    if (QWidget *list = parentWidget())
        list->setFocus(Qt::OtherFocusReason);
    else
        clearFocus();
}

void SearchBar::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_delegate)
            m_delegate->searchBarSearchButtonClicked();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        resignFirstResponder();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SearchBar::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // A popup such as the context menu, or a switch to another window, takes the focus only for a
    // while, so editing does not count as ended.
    if (m_delegate && event->reason() != Qt::PopupFocusReason &&
        event->reason() != Qt::ActiveWindowFocusReason)
        m_delegate->searchBarTextDidEndEditing();
}

} // namespace velmor
