#include "ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velmor {

namespace {
// What a window manager's frame takes: a title bar and borders. Measured frames are known only
// once a window is shown, after its first size was chosen.
const QSize kFrameRoom(16, 48);
} // namespace

QScreen *screenOf(const QWidget *widget) {
    if (widget && widget->screen())
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

QSize sizeWithinScreen(const QSize &wanted, const QScreen *screen) {
    if (!screen)
        return wanted;
    const QSize room = (screen->availableSize() - kFrameRoom).expandedTo(QSize(200, 150));
    return wanted.boundedTo(room);
}

} // namespace velmor
