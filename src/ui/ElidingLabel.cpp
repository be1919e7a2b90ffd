#include "ui/ElidingLabel.h"

#include "ui/PlainText.h"

#include <QEvent>

namespace velmor {

ElidingLabel::ElidingLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The layout decides the width; the text follows it, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString &text) {
    // Outside text may hold line breaks: one line is shown.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (line == m_fullText)
        return;
    m_fullText = line;
    setToolTip(PlainText::toolTip(line));
    updateGeometry();
    elide();
}

QSize ElidingLabel::sizeHint() const {
    // Measured from the whole text, since QLabel's own hint would give the width of the cut one.
    const QSize base = QLabel::sizeHint();
    return {fontMetrics().horizontalAdvance(m_fullText) + contentsMargins().left() +
                contentsMargins().right(),
            base.height()};
}

QSize ElidingLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidingLabel::elide() {
    // A text as wide as the label, as sizeHint() measures it, is shown whole: elidedText() lays
    // the text out a pixel wider at some sizes and would cut a title that was given its room.
    const int width = contentsRect().width();
    const QString shown = fontMetrics().horizontalAdvance(m_fullText) <= width
                              ? m_fullText
                              : fontMetrics().elidedText(m_fullText, Qt::ElideRight, width);
    if (shown != text())
        setText(shown);
}

} // namespace velmor
