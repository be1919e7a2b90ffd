// SvgIconEngine: an icon drawn from one of the application's SVG files when it is first painted,
// at each size it is painted at. Qt's own SVG icon engine reads the file as the icon is made (to
// see that it is valid) and again to draw it, and the first icon loads its plugin: the window
// makes a dozen icons, many of them not shown, before its first frame. Here the file is read
// once, when the icon is first drawn or measured. Modes other than normal are the style's rendering
// of the normal image, as with Qt's engine.
//
// Threads: main thread only.
#pragma once

#include <QIconEngine>
#include <QString>

#include <memory>

class QSvgRenderer;

namespace velmor {

class SvgIconEngine final : public QIconEngine {
  public:
    explicit SvgIconEngine(QString path);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;
    bool isNull() override;

  private:
    QSvgRenderer &renderer(); // read at the first call; shared with the clones

    QString m_path;
    std::shared_ptr<QSvgRenderer> m_renderer;
};

} // namespace velmor
