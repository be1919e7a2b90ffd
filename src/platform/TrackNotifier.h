// A desktop notification for each new item that NowPlayingInfoCenter shows: its title, its
// artist as the body and its cover, through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Each one replaces the one before, so a
// listener skipping through the queue sees one notification, not a stack; the cover arriving
// after the start updates the same notification.
//
// None is shown while the window is active (the listener sees the track there already) or
// while the settings store's "notifications" is false (absent: on). A desktop without a
// notification service gets one log line and no further attempts' complaints.
//
// Threads: main thread only; the bus answers there.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmor {

class NowPlayingInfoCenter;
class UserDefaults;

class TrackNotifier : public QObject {
    Q_OBJECT

  public:
    static inline const QString kEnabledKey = QStringLiteral("notifications");
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kObjectPath = QStringLiteral("/org/freedesktop/Notifications");

    // The application's notifier: follows center, reads the switch from
    // UserDefaults::standard(), talks over the session bus, and lives as long as owner (the
    // application object when none is given). Call once, at launch, then tell it about the
    // window with setWindowActiveCheck().
    static TrackNotifier *start(NowPlayingInfoCenter &center, QObject *owner = nullptr);

    // center and defaults must outlive the notifier.
    TrackNotifier(NowPlayingInfoCenter &center, UserDefaults &defaults,
                  QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Asked at each new track; true keeps the notification back. None set: never active.
    void setWindowActiveCheck(std::function<bool()> isWindowActive);
    // The switch in the settings store, read at each new track.
    bool isEnabled() const;
    void setEnabled(bool enabled);

  private:
    struct Notification {
        QString title;
        QString artist;
        QString coverPath;
    };
    void nowPlayingChanged();
    void send(const Notification &notification);
    void sendNow(const Notification &notification);
    void askCapabilities();
    void reportUnavailable(const QString &why);

    NowPlayingInfoCenter &m_center;
    UserDefaults &m_defaults;
    QDBusConnection m_bus;
    std::function<bool()> m_isWindowActive;

    quint64 m_notifiedTrack = 0; // the track number the last notification was for; 0: none
    uint m_notificationId = 0;   // the service's id of it, which the next one replaces
    bool m_isSending = false;    // a Notify is on its way: the next waits for its id
    std::optional<Notification> m_waiting; // the newest one to send once the id is back
    bool m_bodyMarkup = true;              // the service reads the body as markup (most do)
    bool m_reportedUnavailable = false;
};

} // namespace velmor
