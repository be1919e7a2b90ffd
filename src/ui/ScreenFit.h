// Window sizes that fit the screen: a window's wanted size, made smaller where the screen's
// available area (without panels, in the scaled units the widgets use) cannot hold it together
// with the frame the window manager adds.
//
// Threads: main thread only.
#pragma once

#include <QSize>

class QScreen;
class QWidget;

namespace velmor {

// The screen the widget is on, or the primary screen.
QScreen *screenOf(const QWidget *widget);
// wanted, bounded by the available area of the screen less room for a window frame.
QSize sizeWithinScreen(const QSize &wanted, const QScreen *screen);

} // namespace velmor
