#include "ui/StatusLine.h"

#include <QAccessibleWidget>

namespace velmor {

namespace {

class StatusLineAccessible : public QAccessibleWidget {
  public:
    explicit StatusLineAccessible(StatusLine *line)
        : QAccessibleWidget(line, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<StatusLine *>(widget())->currentMessage();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *makeStatusLineAccessible(const QString &className, QObject *object) {
    if (className != QLatin1String("velmor::StatusLine"))
        return nullptr;
    if (auto *line = qobject_cast<StatusLine *>(object))
        return new StatusLineAccessible(line);
    return nullptr;
}

} // namespace

StatusLine::StatusLine(QWidget *parent) : QStatusBar(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&makeStatusLineAccessible);
        return true;
    }();
    (void)factoryInstalled;
    // The window's frame resizes it; a grip would read as an object of no role.
    setSizeGripEnabled(false);
    connect(this, &QStatusBar::messageChanged, this, &StatusLine::followMessage);
    hide();
}

void StatusLine::followMessage(const QString &message) {
    if (message.isEmpty()) {
        hide();
        return;
    }
    // A message that replaces one still shown comes into view again, so it is read out too.
    hide();
    show();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace velmor
