// TransportControlsView: the movie player's view, as the player screen embeds it in its playing
// row: play/pause, a position slider, and the elapsed and total time in monospaced digits. It
// follows the player's signals (no polling); dragging the slider seeks when it is let go.
//
// Threads: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace velmor {

class MoviePlayerController;

class TransportControlsView : public QWidget {
    Q_OBJECT

  public:
    explicit TransportControlsView(MoviePlayerController *player, QWidget *parent = nullptr);

    QToolButton *playPauseButton() const { return m_playPause; }
    QSlider *positionSlider() const { return m_position; }
    QString elapsedText() const;
    QString totalText() const;

  private:
    void showState();
    void showPosition(double seconds);
    void showDuration(double seconds);

    QPointer<MoviePlayerController> m_player;
    QToolButton *m_playPause = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_total = nullptr;
    bool m_dragging = false;
    int m_shownSecond = -1; // the whole second the slider and the elapsed time show
};

} // namespace velmor
