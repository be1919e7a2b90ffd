// org.mpris.MediaPlayer2.Player on MprisService's object: the now-playing information and the
// playback state for the desktop, and its transport commands, which become remote-control
// events (play 100, pause 101, stop 102, toggle 103, next 104, previous 105).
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
    Q_PROPERTY(bool CanGoNext READ canControl)
    Q_PROPERTY(bool CanGoPrevious READ canControl)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

  public:
    explicit MprisPlayerAdaptor(MprisService *service);

    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong position() const; // microseconds
    // Rate and volume are the application's own, fixed at 1; the desktop may not change them.
    double rate() const { return 1.0; }
    void setRate(double) {}
    double volume() const { return 1.0; }
    void setVolume(double) {}
    // Seeking is not among the remote-control events the application handles.
    bool canSeek() const { return false; }
    bool canControl() const { return true; }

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
