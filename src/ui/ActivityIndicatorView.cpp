/*
 * Draws a ring with a turning arc, advanced by a timer that runs only between startAnimating and
 * stopAnimating. Each tick moves the shared angle, repaints the widget and emits frameAdvanced, so
 * a list painting through paintFrame can follow the same frames.
 */
#include "ui/ActivityIndicatorView.h"

#include <QPainter>
#include <QPainterPath>

namespace velmor {

ActivityIndicatorView::ActivityIndicatorView(int style, QWidget *parent)
    : QWidget(parent), m_large(style == StyleWhiteLarge) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("Загрузка"));
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30° at 80 ms make a full turn in about a second.
        m_angle = (m_angle + 30) % 360;
        update();
        emit frameAdvanced();
    });
    resize(sizeHint());
    hide();
}

QSize ActivityIndicatorView::sizeHint() const {
    return m_large ? QSize(37, 37) : QSize(24, 24);
}

void ActivityIndicatorView::startAnimating() {
    if (m_animating)
        return;
    m_animating = true;
    m_timer.start();
    // A spinner without a parent is a row's accessory, painted by its list: never a window.
    if (parentWidget()) {
        show();
        raise();
    }
    emit animatingChanged(true);
}

void ActivityIndicatorView::stopAnimating() {
    if (!m_animating)
        return;
    m_animating = false;
    m_timer.stop();
    hide();
    emit animatingChanged(false);
}

// A centre of (450, 360) puts the 24-pixel spinner's top left corner at (438, 348).
void ActivityIndicatorView::setCenter(const QPointF &center) {
    const QSize size = sizeHint();
    setGeometry(int(center.x() - size.width() / 2.0), int(center.y() - size.height() / 2.0),
                size.width(), size.height());
}

void ActivityIndicatorView::paintFrame(QPainter &painter, const QRectF &rect) const {
    const qreal side = std::min(rect.width(), rect.height());
    // The 2-pixel inset leaves room for the outer half of the pen: a side of 24 gives a pen of
    // 2.4, a side of 37 one of 3.7.
    const QRectF box(rect.center().x() - side / 2 + 2, rect.center().y() - side / 2 + 2, side - 4,
                     side - 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Mid), std::max<qreal>(2.0, side / 10));
    painter.setPen(pen);
    painter.drawEllipse(box);
    pen.setColor(palette().color(QPalette::Highlight));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns the
    // 100° arc clockwise.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
    painter.restore();
}

void ActivityIndicatorView::paintEvent(QPaintEvent *) {
    if (!m_animating)
        return;
    QPainter painter(this);
    paintFrame(painter, rect());
}

} // namespace velmor
