// SeparatorLine: the thin sunken line between parts of a window (the tab bar and the pages, the
// navigation bar and its screen, the tabs and the now-playing bar). A screen reader hears it as
// a separator, which needs no name, rather than as an unnamed frame; so are the handles of the
// window's splitters.
//
// Threads: main thread only.
#pragma once

#include <QFrame>

namespace velmor {

class SeparatorLine : public QFrame {
    Q_OBJECT

  public:
    explicit SeparatorLine(Qt::Orientation orientation, QWidget *parent = nullptr);
};

} // namespace velmor
