// A small spinner, hidden while stopped (the phone's activity indicator). It is shown on its own
// (a screen's loading mark, centred over a list) or as a list row's accessory view, where the
// list paints it in the row and repaints that row on every frame.
//
// Threads: main thread only.
#pragma once

#include <QPointF>
#include <QTimer>
#include <QWidget>

namespace velmor {

class ActivityIndicatorView : public QWidget {
    Q_OBJECT

  public:
    enum Style { StyleWhiteLarge = 0, StyleWhite = 1, StyleGray = 2 };

    explicit ActivityIndicatorView(int style = StyleGray, QWidget *parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // Places the spinner's centre at a point of its parent.
    void setCenter(const QPointF &center);

    // The current frame, for a list that paints the spinner into a row.
    void paintFrame(QPainter &painter, const QRectF &rect) const;
    QSize sizeHint() const override;

  signals:
    void animatingChanged(bool animating);
    void frameAdvanced();

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QTimer m_timer;
    int m_angle = 0;
    int m_tag = 0;
    bool m_animating = false;
    bool m_large = false;
};

} // namespace velmor
