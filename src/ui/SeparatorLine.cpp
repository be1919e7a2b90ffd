#include "ui/SeparatorLine.h"

#include <QAccessibleWidget>

namespace velmor {

namespace {

QAccessibleInterface *makeSeparatorAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("velmor::SeparatorLine"))
        if (auto *line = qobject_cast<SeparatorLine *>(object))
            return new QAccessibleWidget(line, QAccessible::Separator);
    return nullptr;
}

} // namespace

SeparatorLine::SeparatorLine(Qt::Orientation orientation, QWidget *parent) : QFrame(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&makeSeparatorAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    setFrameShadow(QFrame::Sunken);
}

} // namespace velmor
