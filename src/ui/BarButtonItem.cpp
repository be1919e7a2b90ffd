/*
 * Builds the actions that bars show, either from a title or from a system item whose text, icon
 * and shortcut come from a switch. The system constructor delegates to the title one, so the
 * callable is connected in one place and a click and a shortcut both run it through triggered.
 */
#include "ui/BarButtonItem.h"

#include "ui/Images.h"

namespace velmor {

BarButtonItem::BarButtonItem(const QString &title, std::function<void()> action, QObject *parent)
    : QAction(title, parent) {
    // Calling an empty std::function throws, so without an action nothing is connected.
    if (action)
        connect(this, &QAction::triggered, this, [action = std::move(action)] { action(); });
}

BarButtonItem::BarButtonItem(SystemItem item, std::function<void()> action, QObject *parent)
    : BarButtonItem(QString(), std::move(action), parent) {
    switch (item) {
    case Done:
        setText(tr("Готово"));
        break;
    case Cancel:
        setText(tr("Отмена"));
        break;
    case Edit:
        setText(tr("Изменить"));
        break;
    case Save:
        setText(tr("Сохранить"));
        setIcon(Images::themed(QStringLiteral("document-save"), QStringLiteral("save")));
        setShortcut(QKeySequence::Save);
        break;
    case Add:
        setText(tr("Добавить"));
        setIcon(Images::themed(QStringLiteral("list-add"), QStringLiteral("add")));
        break;
    case Action:
        setText(tr("Поделиться"));
        setIcon(Images::themed(QStringLiteral("emblem-shared"), QStringLiteral("share")));
        break;
    case Trash:
        setText(tr("Удалить"));
        setIcon(Images::themed(QStringLiteral("user-trash"), QStringLiteral("trash")));
        break;
    case Refresh:
        setText(tr("Обновить"));
        setIcon(Images::themed(QStringLiteral("view-refresh"), QStringLiteral("refresh")));
        break;
    case FlexibleSpace:
        m_flexibleSpace = true;
        break;
    }
    // Runs after the switch because the delegated constructor got an empty title.
    setToolTip(text());
}

} // namespace velmor

namespace velmor {

QWidget *BarButtonItem::customView() const {
    return m_widgetAction ? m_widgetAction->defaultWidget() : nullptr;
}

void BarButtonItem::setCustomView(QWidget *view) {
    // A QWidgetAction deletes its default widget with itself, so the previous view dies here and
    // must not be passed in again.
    delete m_widgetAction;
    m_widgetAction = new QWidgetAction(this);
    m_widgetAction->setDefaultWidget(view);
}

} // namespace velmor
