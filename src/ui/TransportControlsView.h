// TransportControlsView: the movie player's view, as the player screen embeds it in its playing
// row: play/pause, a position slider, and the elapsed and total time in monospaced digits. It
// follows the player's signals (no polling); dragging the slider seeks when it is let go, the
// keys, the wheel and a click on the groove seek at once.
// While the content is still downloading, the slider shows how much has arrived; a seek holds
// the slider where it was let go until the engine is there, and one past what has arrived
// shows a spinner beside the slider meanwhile, so the handle never jumps back.
//
// Threads: main thread only.
#pragma once

#include "ui/BufferedSlider.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace velmor {

class ActivityIndicatorView;
class MoviePlayerController;

class TransportControlsView : public QWidget {
    Q_OBJECT

  public:
    explicit TransportControlsView(MoviePlayerController *player, QWidget *parent = nullptr);

    QToolButton *playPauseButton() const { return m_playPause; }
    BufferedSlider *positionSlider() const { return m_position; }
    // The spinner of a seek that waits for the download; animating only then.
    ActivityIndicatorView *seekWaitIndicator() const { return m_seekWait; }
    QString elapsedText() const;
    QString totalText() const;

  private:
    void showState();
    void showPosition(double seconds);
    void showDuration(double seconds);
    void showArrived();
    void seekTo(int seconds);
    void endSeekWait();
    void describePosition();
    void describePosition(int seconds);

    QPointer<MoviePlayerController> m_player;
    QToolButton *m_playPause = nullptr;
    BufferedSlider *m_position = nullptr;
    ActivityIndicatorView *m_seekWait = nullptr;
    std::optional<int> m_seekTarget; // a seek asked for that the engine has not reached yet
    QLabel *m_elapsed = nullptr;
    QLabel *m_total = nullptr;
    bool m_dragging = false;
    int m_shownSecond = -1; // the whole second the slider and the elapsed time show
};

} // namespace velmor
