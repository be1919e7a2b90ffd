// FocusOrder: Tab follows the window's layout, top to bottom and left to right, whatever the
// order the widgets were made in (bar buttons are remade as screens come and go, a tab's screen
// is made when it first shows). The window calls it before each move of Tab.
//
// Threads: main thread only.
#pragma once

#include <QList>

class QWidget;

namespace velmor {

// The widgets under root that Tab reaches, visible and enabled, in layout order.
QList<QWidget *> tabOrderByLayout(QWidget *root);
// Chains them in that order.
void orderFocusChainByLayout(QWidget *root);

} // namespace velmor
