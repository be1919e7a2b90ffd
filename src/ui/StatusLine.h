// StatusLine: the window's status bar, for short notices (a full disk, a cache cleared, a track
// added to the queue). It shows only while it holds a message, so no empty strip stays below the
// window's controls, and a screen reader hears each message: the line is a notification named
// by its message, which comes into view (and is announced as an alert) with every new message.
//
// Threads: main thread only.
#pragma once

#include <QStatusBar>

namespace velmor {

class StatusLine : public QStatusBar {
    Q_OBJECT

  public:
    explicit StatusLine(QWidget *parent = nullptr);

  private:
    void followMessage(const QString &message);
};

} // namespace velmor
