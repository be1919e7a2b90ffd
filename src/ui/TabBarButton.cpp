/*
 * Replaces the accessible objects Qt would make for the tab buttons and their strip, so that a
 * screen reader meets page tabs in a page tab list. A factory registered with Qt builds them by
 * class name. The button's constructor registers it and reports a change of the checked state as a
 * change of selection.
 */
#include "ui/TabBarButton.h"

#include <QAccessibleWidget>

namespace velmor {

namespace {

class AccessibleTabButton : public QAccessibleWidget {
  public:
    explicit AccessibleTabButton(TabBarButton *button)
        : QAccessibleWidget(button, QAccessible::PageTab) {}

    TabBarButton *button() const { return static_cast<TabBarButton *>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return button()->text();
        if (t == QAccessible::Description)
            return button()->toolTip();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }

    // QAccessibleWidget offers only focus actions, so the press is added here and carried out in
    // doAction().
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override {
        if (actionName == pressAction()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface *makeTabAccessible(const QString &className, QObject *object) {
    // Qt asks with the class name from the meta-object, then with those of the base classes; a
    // null answer lets it go on to the ordinary widget interface.
    if (className == QLatin1String("velmor::TabBarButton"))
        if (auto *button = qobject_cast<TabBarButton *>(object))
            return new AccessibleTabButton(button);
    if (className == QLatin1String("velmor::TabStrip"))
        if (auto *strip = qobject_cast<TabStrip *>(object))
            return new QAccessibleWidget(strip, QAccessible::PageTabList);
    return nullptr;
}

} // namespace

void installTabAccessibility() {
    // The initialiser of a static local runs once, so further buttons do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&makeTabAccessible);
        return true;
    }();
    (void)installed;
}

TabBarButton::TabBarButton(QWidget *parent) : QToolButton(parent) {
    installTabAccessibility();
    setCheckable(true);
    connect(this, &QToolButton::toggled, this, [this] {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace velmor
