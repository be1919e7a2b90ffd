#include "ui/StatusLine.h"

#include "ui/AccessibleRole.h"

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

} // namespace

StatusLine::StatusLine(QWidget *parent) : QStatusBar(parent) {
    registerAccessible<StatusLine, StatusLineAccessible>();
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
