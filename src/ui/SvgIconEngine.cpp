/*
 * Draws an icon from an SVG file on demand and keeps the results in Qt's global pixmap cache. A
 * paint asks pixmap() for an image in device pixels; that call fits the size to the file's
 * proportions, looks in the cache and, on a miss, renders the file or has the style alter the
 * normal image. The file is reached through renderer(), so an icon neither measured nor drawn
 * reads nothing.
 */
#include "ui/SvgIconEngine.h"

#include "platform/Log.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace velmor {

SvgIconEngine::SvgIconEngine(QString path) : m_path(std::move(path)) {}

QSvgRenderer &SvgIconEngine::renderer() {
    if (!m_renderer) {
        m_renderer = std::make_shared<QSvgRenderer>(m_path);
        // A file that cannot be read is warned about once: its renderer is kept all the same, so
        // later calls do not try again.
        if (!m_renderer->isValid())
            qCWarning(lcVelmor, "the image %s cannot be read as SVG", qPrintable(m_path));
    }
    return *m_renderer;
}

// A 24×24 file asked for at 48×32 gives 32×32. A file with no usable size of its own gives back
// the size asked for.
QSize SvgIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State) {
    const QSize drawn = renderer().defaultSize();
    return drawn.isEmpty() ? size : drawn.scaled(size, Qt::KeepAspectRatio);
}

QPixmap SvgIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) {
    const QSize actual = actualSize(size, mode, state);
    if (actual.isEmpty())
        return {};
    // The style tints the other modes with the palette: a new palette makes new images.
    const qint64 palette = mode == QIcon::Normal ? 0 : QGuiApplication::palette().cacheKey();
    // The fitted size goes into the key, so requests that end in the same image share it. The
    // state is left out: on and off look alike.
    const QString cacheKey = QStringLiteral("velmor-svg-icon %1 %2x%3 %4 %5")
                                 .arg(m_path)
                                 .arg(actual.width())
                                 .arg(actual.height())
                                 .arg(int(mode))
                                 .arg(palette);
    QPixmap drawn;
    if (QPixmapCache::find(cacheKey, &drawn))
        return drawn;
    if (mode == QIcon::Normal) {
        QImage image(actual, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter must end before the image is moved into a pixmap, hence the inner block.
            QPainter painter(&image);
            renderer().render(&painter, QRectF(QPointF(0, 0), QSizeF(actual)));
        }
        drawn = QPixmap::fromImage(std::move(image));
    } else {
        // From the normal image of the same size, drawn once for every mode.
        drawn = pixmap(size, QIcon::Normal, state);
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        const QPixmap styled = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        if (!styled.isNull())
            drawn = styled;
    }
    QPixmapCache::insert(cacheKey, drawn);
    return drawn;
}

void SvgIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                          QIcon::State state) {
    // At ratio 2 a 16×16 rectangle asks for 32×32 pixels, which marked with the ratio draw as
    // 16×16 again. A 24×12 file would show as 16×8, centred 4 lower.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    drawn.setDevicePixelRatio(ratio);
    const QSize shown = drawn.deviceIndependentSize().toSize();
    painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                      (rect.height() - shown.height()) / 2),
                              shown),
                        drawn);
}

QIconEngine *SvgIconEngine::clone() const {
    // A clone made after the first read shares the renderer; one made earlier reads the file for
    // itself.
    return new SvgIconEngine(*this);
}

QString SvgIconEngine::key() const {
    return QStringLiteral("velmor-svg");
}

bool SvgIconEngine::isNull() {
    return m_path.isEmpty();
}

} // namespace velmor
