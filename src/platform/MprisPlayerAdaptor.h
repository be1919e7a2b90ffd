// org.mpris.MediaPlayer2.Player on MprisService's object: the now-playing information and the
// playback state for the desktop, and its transport commands, which become remote-control
// events (play 100, pause 101, stop 102, toggle 103, next 104, previous 105). Seeking and the
// volume go straight to the player, through NowPlayingInfoCenter.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace velmor {

class MprisService;

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)

  public:
    explicit MprisPlayerAdaptor(MprisService *service);

    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong position() const; // microseconds, read from the player at each ask
    // The rate is the application's own, fixed at 1; the desktop may not change it.
    double rate() const { return 1.0; }
    void setRate(double) {}
    double volume() const;
    void setVolume(double volume); // clamped to 0.0 to 1.0: the player does not amplify
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canSeek() const { return true; }
    bool canControl() const { return true; }
    // Shuffle and "None", "Track" or "Playlist"; a change the desktop asks for goes to the
    // queue's owner, and the property follows once the owner has made it.
    bool shuffle() const;
    void setShuffle(bool shuffle);
    QString loopStatus() const;
    void setLoopStatus(const QString &loopStatus);

  public slots:
    void Play();
    void Pause();
    void Stop();
    void PlayPause();
    void Next();
    void Previous();
    void Seek(qlonglong offsetMicroseconds);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong positionMicroseconds);
    void OpenUri(const QString &uri);

  signals:
    void Seeked(qlonglong positionMicroseconds);

  private:
    MprisService *m_service;
};

} // namespace velmor
