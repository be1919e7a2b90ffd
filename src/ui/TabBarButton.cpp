/*
 * Presents the tab buttons to screen readers as page tabs. The accessible object reads the live
 * button for its name, description and selected state, and its press action goes through click(),
 * so a press from a screen reader takes the same path as the mouse. The button reports each toggle
 * itself.
 */
#include "ui/TabBarButton.h"

#include "ui/AccessibleRole.h"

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

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override {
        if (actionName == pressAction()) {
            // The press action counts as handled even on a disabled button, where it does nothing.
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

} // namespace

void installTabAccessibility() {
    // Must run before a reader asks for a button's accessible object, so the button's constructor
    // calls it.
    registerAccessible<TabBarButton, AccessibleTabButton>();
    registerAccessibleRole<TabStrip, QAccessible::PageTabList>();
}

TabBarButton::TabBarButton(QWidget *parent) : QToolButton(parent) {
    installTabAccessibility();
    setCheckable(true);
    connect(this, &QToolButton::toggled, this, [this] {
        // This names the state that changed, not its new value; a reader fetches the value from
        // state(). It is sent for the tab left as well as the tab chosen.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace velmor
