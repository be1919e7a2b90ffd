/*
 * Makes a plain-text label whose font is bold at 1.4 times the usual size: 10 points become 14.
 */
#include "ui/HeadingLabel.h"

#include "ui/AccessibleRole.h"

namespace velmor {

HeadingLabel::HeadingLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    registerAccessibleRole<HeadingLabel, QAccessible::Heading>();
    setTextFormat(Qt::PlainText);
    setAccessibleName(text);
    QFont bold = font();
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    bold.setBold(true);
    setFont(bold);
}

} // namespace velmor
