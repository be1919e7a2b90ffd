// The role a screen reader is given for each of our widget classes that has an accessible
// factory of its own, and for Qt's splitter handle, which ours names.
#include "screens/signin/QrCodeView.h"
#include "ui/HeadingLabel.h"
#include "ui/SeparatorLine.h"
#include "ui/StatusLine.h"
#include "ui/TabBarButton.h"
#include "ui/TableView.h"

#include <QAccessible>
#include <QSplitter>
#include <gtest/gtest.h>

#include <functional>

using namespace velmor;

namespace {

// Each row builds one widget, asks Qt for the accessible interface it would hand a screen reader,
// and compares the role; c.name in the messages tells which row failed.
TEST(AccessibleRoles, EachWidgetClassIsKnownByItsRole) {
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *parent)> make;
        QAccessible::Role role;
    };
    const Case cases[] = {
        {"heading", [](QWidget *p) { return new HeadingLabel(QStringLiteral("Лучшее"), p); },
         QAccessible::Heading},
        {"separator line", [](QWidget *p) { return new SeparatorLine(Qt::Horizontal, p); },
         QAccessible::Separator},
        {"splitter handle",
         [](QWidget *p) {
             // Built only for its effect on the factories and left to p to delete, so this row
             // does not lean on the separator row before it.
             new SeparatorLine(Qt::Vertical, p); // the line's factory names the handle too
             auto *splitter = new QSplitter(p);
             splitter->addWidget(new QWidget);
             splitter->addWidget(new QWidget);
             // Handle 0 of a QSplitter is always hidden; handle 1 lies between the first and
             // second widget, which is why two are added.
             return splitter->handle(1);
         },
         QAccessible::Separator},
        {"status line", [](QWidget *p) { return new StatusLine(p); }, QAccessible::Notification},
        {"tab button", [](QWidget *p) { return new TabBarButton(p); }, QAccessible::PageTab},
        {"tab strip",
         [](QWidget *p) {
             installTabAccessibility();
             return new TabStrip(p);
         },
         QAccessible::PageTabList},
        {"QR code", [](QWidget *p) { return new QrCodeView(p); }, QAccessible::Graphic},
        {"list", [](QWidget *p) { return new TableView(p); }, QAccessible::List},
    };
    for (const Case &c : cases) {
        // A fresh window for each row owns what make() returns and deletes it when the iteration
        // ends.
        QWidget window;
        QWidget *widget = c.make(&window);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        // Stops the test here because the next line dereferences the pointer; a wrong role lets
        // the remaining rows run.
        ASSERT_TRUE(accessible) << c.name;
        EXPECT_EQ(accessible->role(), c.role) << c.name;
    }
}

} // namespace
