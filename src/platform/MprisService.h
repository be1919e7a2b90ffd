// The player on the desktop's session bus (MPRIS): the desktop's media controls, lock screen and
// media keys show what NowPlayingInfoCenter holds and send their commands as remote-control
// events. The bus name is org.mpris.MediaPlayer2.velmor, or .velmor.instance<pid> when another
// client holds it.
//
// Threads: main thread only; the bus delivers its calls there.
#pragma once

#include "platform/NowPlayingInfoCenter.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velmor {

class RemoteControl;

class MprisService : public QObject {
    Q_OBJECT

  public:
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
    static inline const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    MprisService(NowPlayingInfoCenter &center, RemoteControl &remoteControl,
                 QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~MprisService() override;

    // Puts the player on the bus. False with *error set when there is no bus or no name.
    bool start(QString *error);
    QString busName() const { return m_busName; }

    NowPlayingInfoCenter &center() const { return m_center; }
    // The name MPRIS gives a loop status: "None", "Track" or "Playlist".
    static QString loopStatusName(NowPlayingInfoCenter::LoopStatus status);
    RemoteControl &remoteControl() const { return m_remoteControl; }

    // The Player interface's values, as the bus carries them.
    QVariantMap metadata() const;
    QString playbackStatus() const;
    // The object path that names the item shown now, as mpris:trackid carries it.
    QString trackIdPath() const;

  signals:
    // The desktop asks to show the window, or to quit.
    void raiseRequested();
    void quitRequested();

  private:
    void publishChanges();
    QVariantMap publishedValues() const;
    void emitPropertiesChanged(const QVariantMap &changed);

    NowPlayingInfoCenter &m_center;
    RemoteControl &m_remoteControl;
    QDBusConnection m_bus;
    QString m_busName;
    bool m_objectRegistered = false;
    // What the bus last heard, so that PropertiesChanged names only what changed.
    QVariantMap m_published;
};

} // namespace velmor
