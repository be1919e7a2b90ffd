#include "ui/HeadingLabel.h"

#include <QAccessibleWidget>

namespace velmor {

namespace {

QAccessibleInterface *makeHeadingAccessible(const QString &className, QObject *object) {
    if (className != QLatin1String("velmor::HeadingLabel"))
        return nullptr;
    if (auto *label = qobject_cast<QWidget *>(object))
        return new QAccessibleWidget(label, QAccessible::Heading);
    return nullptr;
}

} // namespace

HeadingLabel::HeadingLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&makeHeadingAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setTextFormat(Qt::PlainText);
    setAccessibleName(text);
    QFont bold = font();
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    bold.setBold(true);
    setFont(bold);
}

} // namespace velmor
