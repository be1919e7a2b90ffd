/*
 * Paints a slider in three layers: groove, band of arrived content, handle. setBufferedValue()
 * stores the amount and asks for a repaint, paintEvent() gets the band from bufferedRect(), and
 * that turns values into pixels through xForValue(). All the geometry comes from the current
 * style, so the band lines up with the handle the style draws.
 */
#include "ui/BufferedSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace velmor {

BufferedSlider::BufferedSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent) {}

void BufferedSlider::setBufferedValue(int value) {
    // The limits are those in force now, so the range has to be set first: with 0 to 100, a value
    // of 130 is stored as 100.
    value = std::clamp(value, minimum(), std::max(minimum(), maximum()));
    if (value == m_buffered)
        return;
    m_buffered = value;
    update();
}

int BufferedSlider::xForValue(int value) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels the groove less one handle width. With a groove 200 px wide
    // starting at 0 and a 20 px handle, value 50 of 0 to 100 gives 10 + 90 = 100.
    const int span = groove.width() - handle.width();
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, std::max(0, span),
                                           option.upsideDown);
}

QRect BufferedSlider::bufferedRect() const {
    if (orientation() != Qt::Horizontal || maximum() <= minimum() || m_buffered <= value())
        return {};
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    // A band as thick as the groove is drawn, but at least 4 px so that it shows in every style.
    const int thickness = std::clamp(groove.height(), 4, 6);
    const int left = xForValue(value());
    const int right = xForValue(m_buffered);
    // QRect includes both corner points, hence the - 1: centre 10 and thickness 4 give rows 8 to
    // 11.
    return QRect(QPoint(left, groove.center().y() - thickness / 2),
                 QPoint(right, groove.center().y() - thickness / 2 + thickness - 1));
}

void BufferedSlider::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The groove, then what has arrived over it, then the handle over both.
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    if (const QRect arrived = bufferedRect(); !arrived.isEmpty()) {
        // The highlight, softened, reads as "loaded" beside the played part in light and dark
        // palettes alike.
        QColor colour = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                        QPalette::Highlight);
        colour.setAlphaF(0.45f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(arrived, 2, 2);
    }
    option.subControls = QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

} // namespace velmor
