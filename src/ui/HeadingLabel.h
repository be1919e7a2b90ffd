// HeadingLabel: a window's or a screen's heading in bold, a little larger than the text under
// it. A screen reader hears it as a heading named by its text, so a listener can jump to it, as
// to the section headers of a list.
//
// Threads: main thread only.
#pragma once

#include <QLabel>

namespace velmor {

class HeadingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit HeadingLabel(const QString &text, QWidget *parent = nullptr);
};

} // namespace velmor
