// What is playing, for the desktop's media controls and lock screen: the item's title, artist,
// album and cover, the player's state, duration, position and volume, and whether the queue has
// a next and a previous item. MprisService publishes it; the desktop's seeks and volume changes
// go through it to the player.
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace velmor {

class MoviePlayerController;

class NowPlayingInfoCenter : public QObject {
    Q_OBJECT

  public:
    // A null text is a value that is not there; it is left out of what the desktop sees.
    struct Info {
        QString title;
        QString artist;
        QString album;
        QString artworkPath; // a cached cover image file
        bool operator==(const Info &) const = default;
    };

    static NowPlayingInfoCenter &defaultCenter();
    explicit NowPlayingInfoCenter(QObject *parent = nullptr);

    // Replaces the whole information. The same item again (title, artist and album unchanged,
    // say when its cover arrives) keeps its track number.
    void setNowPlayingInfo(const QString &title, const QString &artist, const QString &album,
                           const QString &artworkPath = QString());
    const Info &nowPlayingInfo() const { return m_info; }
    // Counts the items shown so far, for the desktop's track id; 0 before the first.
    quint64 trackNumber() const { return m_trackNumber; }

    // Takes playback state, duration and position from this player from now on.
    void followPlayer(MoviePlayerController *player);
    int playbackState() const;      // MoviePlayerController::PlaybackState
    double durationSeconds() const; // 0 when unknown
    double positionSeconds() const;
    // Seeks the followed player; seeked() follows once it is there.
    void seekTo(double seconds);
    double volume() const; // 0.0 to 1.0; 1.0 while no player is followed
    void setVolume(double volume);

    // Whether Next and Previous would move to another item. The queue lives above this layer:
    // its owner sets these whenever the queue or its position changes.
    void setQueueNavigation(bool canGoNext, bool canGoPrevious);
    bool canGoNext() const { return m_canGoNext; }
    bool canGoPrevious() const { return m_canGoPrevious; }

    // Shuffle and repeat of the queue, which its owner publishes; the desktop's requests to
    // change them come back to the owner as shuffleRequested and loopStatusRequested.
    enum class LoopStatus { None, Track, Queue };
    void setPlayModes(bool shuffle, LoopStatus loopStatus);
    bool shuffle() const { return m_shuffle; }
    LoopStatus loopStatus() const { return m_loopStatus; }
    void requestShuffle(bool shuffle) { emit shuffleRequested(shuffle); }
    void requestLoopStatus(LoopStatus loopStatus) { emit loopStatusRequested(loopStatus); }

  signals:
    void nowPlayingInfoChanged();
    void playbackStateChanged();
    void durationChanged();
    // After a jump of the position (a seek or a new item), not while it runs on.
    void positionJumped(double seconds);
    // Any seek of the followed player has landed (the desktop's, the window's, a restore's).
    void seeked(double seconds);
    void volumeChanged();
    void queueNavigationChanged();
    void playModesChanged();
    void shuffleRequested(bool shuffle);
    void loopStatusRequested(velmor::NowPlayingInfoCenter::LoopStatus loopStatus);

  private:
    Info m_info;
    quint64 m_trackNumber = 0;
    QPointer<MoviePlayerController> m_player;
    QMetaObject::Connection m_connections[5];
    double m_lastPosition = 0;
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
    bool m_shuffle = false;
    LoopStatus m_loopStatus = LoopStatus::None;
};

} // namespace velmor
