// UndoNotice: a short notice along the bottom of the window after a queue edit that can be
// taken back: what was done and an "Отменить" button (Ctrl+Z does the same). It goes by itself
// after a few seconds, and is announced to screen readers as an alert.
//
// Threads: main thread only.
#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace velmor {

class UndoNotice : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kShownMs = 6000;

    // Lies over the bottom of parent; undo runs when the button is pressed.
    UndoNotice(std::function<void()> undo, QWidget *parent);

    void showNotice(const QString &what);
    QString text() const;
    QPushButton *undoButton() const { return m_button; }
    // Over the bottom of the parent, above the toolbar of the screen shown there; called again
    // when another screen shows.
    void place();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    std::function<void()> m_undo;
    QLabel *m_label = nullptr;
    QPushButton *m_button = nullptr;
    QTimer *m_hide = nullptr;
};

} // namespace velmor
