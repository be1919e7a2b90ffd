#include "screens/signin/QrCodeView.h"

#include "platform/Log.h"
#include "ui/AccessibleRole.h"

#include <QPainter>

#include <qrencode.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace velmor {

namespace {

// Scanners need four light modules on every side.
constexpr int kQuietZoneModules = 4;

} // namespace

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent) {
    // A screen reader knows the code as an image, named with the address it holds.
    registerAccessibleRole<QrCodeView, QAccessible::Graphic>();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool QrCodeView::setText(const QString &text) {
    m_text = text;
    m_width = 0;
    m_modules.clear();
    if (!text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        // Level M survives a smudged or glossy screen; case-sensitive 8-bit mode keeps the
        // address exactly as the server gave it.
        std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
            QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), QRcode_free);
        if (code && code->width > 0) {
            m_width = code->width;
            m_modules.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_width));
            for (size_t i = 0; i < m_modules.size(); ++i)
                m_modules[i] = (code->data[i] & 1) != 0;
        } else {
            qCWarning(lcVelmor, "no QR code for an address of %lld bytes: %s",
                      static_cast<long long>(utf8.size()), std::strerror(errno));
        }
    }
    setAccessibleName(m_width > 0 ? tr("QR-код: %1").arg(text) : QString());
    update();
    return m_width > 0;
}

QSize QrCodeView::sizeHint() const {
    return QSize(208, 208);
}

QSize QrCodeView::minimumSizeHint() const {
    return QSize(120, 120);
}

void QrCodeView::paintEvent(QPaintEvent *) {
    if (m_width == 0)
        return;
    QPainter painter(this);
    // Whole device pixels per module: a module split across pixels blurs its edges, and a
    // camera reads sharp edges best.
    const qreal ratio = devicePixelRatioF();
    const int sidePixels = static_cast<int>(std::floor(std::min(width(), height()) * ratio));
    const int total = m_width + 2 * kQuietZoneModules;
    const int modulePixels = sidePixels / total;
    if (modulePixels < 1)
        return;
    const qreal module = modulePixels / ratio;
    const qreal side = module * total;
    const QPointF origin((width() - side) / 2.0, (height() - side) / 2.0);
    // Dark on light whatever the palette: scanners expect it, and a dark theme's inverted code
    // is not read by every camera.
    painter.fillRect(QRectF(origin, QSizeF(side, side)), Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < m_width; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (isDark(x, y))
                painter.drawRect(QRectF(origin.x() + (x + kQuietZoneModules) * module,
                                        origin.y() + (y + kQuietZoneModules) * module, module,
                                        module));
        }
    }
}

} // namespace velmor
