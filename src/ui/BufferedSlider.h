// BufferedSlider: a position slider that also shows how much of the content has arrived: the
// groove is filled up to bufferedValue(), drawn behind the handle, so a listener sees how far a
// seek can go at once while a track is still downloading.
//
// Threads: main thread only.
#pragma once

#include <QSlider>

namespace velmor {

class BufferedSlider : public QSlider {
    Q_OBJECT

  public:
    explicit BufferedSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    // In the slider's units; kept within its range. The maximum means all of it has arrived.
    int bufferedValue() const { return m_buffered; }
    void setBufferedValue(int value);
    // Where the part that has arrived and is not played yet is drawn: from the handle's centre
    // to the buffered value, across the groove; empty when nothing lies ahead of the handle.
    QRect bufferedRect() const;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    int xForValue(int value) const;

    int m_buffered = 0;
};

} // namespace velmor
