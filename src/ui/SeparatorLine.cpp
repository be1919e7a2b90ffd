#include "ui/SeparatorLine.h"

#include <QAccessibleWidget>

namespace velmor {

namespace {

// A splitter's handle is the same kind of line, one a mouse can drag; Qt reports it with no
// role at all.
QAccessibleInterface *makeSeparatorAccessible(const QString &className, QObject *object) {
    if (className != QLatin1String("velmor::SeparatorLine") &&
        className != QLatin1String("QSplitterHandle"))
        return nullptr;
    if (auto *line = qobject_cast<QWidget *>(object))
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
