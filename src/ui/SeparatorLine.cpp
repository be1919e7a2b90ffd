#include "ui/SeparatorLine.h"

#include "ui/AccessibleRole.h"

#include <QSplitterHandle>

namespace velmor {

SeparatorLine::SeparatorLine(Qt::Orientation orientation, QWidget *parent) : QFrame(parent) {
    registerAccessibleRole<SeparatorLine, QAccessible::Separator>();
    // A splitter's handle is the same kind of line, one a mouse can drag; Qt reports it with no
    // role at all.
    registerAccessibleRole<QSplitterHandle, QAccessible::Separator>();
    setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    setFrameShadow(QFrame::Sunken);
}

} // namespace velmor
