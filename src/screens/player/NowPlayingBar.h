// NowPlayingBar: what plays, along the bottom of the window on every tab: the cover, title and
// artist of the playing item, previous / play-pause / next, the position slider with elapsed and
// total time, shuffle and repeat, and the volume. Clicking the cover or the title opens the Player
// tab. It follows the player's signals (a track started or ended, the queue cleared, a failed
// load); nothing polls.
//
// Threads: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSlider;
class QToolButton;

namespace velmor {

class ElidingLabel;
class Item;
class PlayerController;
class TransportControlsView;

class NowPlayingBar : public QWidget {
    Q_OBJECT

  public:
    NowPlayingBar(PlayerController *player, std::function<void()> openPlayer,
                  QWidget *parent = nullptr);

    QString titleText() const;
    QString artistText() const;
    TransportControlsView *transport() const { return m_transport; }
    QSlider *volumeSlider() const { return m_volume; }
    QToolButton *shuffleButton() const { return m_shuffle; }
    QToolButton *repeatButton() const { return m_repeat; }

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void showItem();
    void showFailure(const std::shared_ptr<Item> &item);
    // The line under the title: the artist, or what went wrong; hidden while empty.
    void showArtist(const QString &text);
    void showCover(const std::shared_ptr<Item> &item);
    void showQueuePosition();
    void showPlayModes();

    QPointer<PlayerController> m_player;
    std::function<void()> m_openPlayer;
    std::shared_ptr<Item> m_shown;
    QLabel *m_cover = nullptr;
    ElidingLabel *m_title = nullptr;
    ElidingLabel *m_artist = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_shuffle = nullptr;
    QToolButton *m_repeat = nullptr;
    TransportControlsView *m_transport = nullptr;
    QSlider *m_volume = nullptr;
};

} // namespace velmor
