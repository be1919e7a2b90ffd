// QrCodeView: a text drawn as a QR code, so a phone's camera can open the address the screen
// shows without anyone typing it. The matrix comes from libqrencode; the widget paints it square,
// in whole device pixels per module, with the quiet zone a scanner needs around it.
//
// Threads: main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace velmor {

class QrCodeView : public QWidget {
    Q_OBJECT

  public:
    explicit QrCodeView(QWidget *parent = nullptr);

    // Encodes text; an empty text, or one too long for a QR code, leaves the view blank (the
    // latter with a logged error). Returns whether a code is shown.
    bool setText(const QString &text);
    QString text() const { return m_text; }

    // The matrix in rows, true for a dark module; empty when blank.
    int moduleCount() const { return m_width; }
    bool isDark(int x, int y) const { return m_modules[static_cast<size_t>(y * m_width + x)]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QString m_text;
    int m_width = 0;
    std::vector<bool> m_modules;
};

} // namespace velmor
