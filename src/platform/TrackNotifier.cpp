/*
 * Turns change signals from the now-playing center into Notify calls on the session bus. Each
 * signal enters nowPlayingChanged(), which tells a new track from an update of the one already
 * announced. From there send() lets one call be in flight and parks the newest content meanwhile,
 * and sendNow() makes the call, whose reply gives the id for the next call to replace and releases
 * what was parked. Whether the artist is escaped depends on a capability query made at
 * construction and answered later from the event loop.
 */
#include "platform/TrackNotifier.h"

#include "platform/Log.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <QVariantMap>

namespace velmor {

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Velmor");
const QString kAppIcon = QStringLiteral("velmor");
} // namespace

TrackNotifier *TrackNotifier::start(NowPlayingInfoCenter &center, QObject *owner) {
    return new TrackNotifier(center, UserDefaults::standard(), QDBusConnection::sessionBus(),
                             owner ? owner : QCoreApplication::instance());
}

TrackNotifier::TrackNotifier(NowPlayingInfoCenter &center, UserDefaults &defaults,
                             QDBusConnection bus, QObject *parent)
    : QObject(parent), m_center(center), m_defaults(defaults), m_bus(std::move(bus)) {
    connect(&center, &NowPlayingInfoCenter::nowPlayingInfoChanged, this,
            &TrackNotifier::nowPlayingChanged);
    // What played before the notifier started was never announced and is not now.
    m_notifiedTrack = 0;
    // The answer comes later, so a notification sent before it relies on the initial true of
    // m_bodyMarkup.
    askCapabilities();
}

void TrackNotifier::setWindowActiveCheck(std::function<bool()> isWindowActive) {
    m_isWindowActive = std::move(isWindowActive);
}

bool TrackNotifier::isEnabled() const {
    // Looked up afresh at each call, so a changed setting takes effect at the next new track
    // without any signal.
    const QVariant stored = m_defaults.valueForKey(kEnabledKey);
    return !stored.isValid() || stored.toBool();
}

void TrackNotifier::setEnabled(bool enabled) {
    m_defaults.setValue(enabled, kEnabledKey);
}

void TrackNotifier::nowPlayingChanged() {
    const quint64 track = m_center.trackNumber();
    const NowPlayingInfoCenter::Info &info = m_center.nowPlayingInfo();
    // Holds copies of the strings, because it may wait in m_waiting while the center moves on to
    // another track.
    Notification notification{info.title, info.artist, info.artworkPath};
    if (track == m_notifiedTrack) {
        // The same item again: its cover arrived. Only a notification that is showing is
        // brought up to date.
        if (m_notificationId != 0 || m_isSending)
            send(notification);
        return;
    }
    // A track held back here is not recorded in m_notifiedTrack, so a later change signal for it
    // is judged afresh.
    if (!isEnabled() || (m_isWindowActive && m_isWindowActive()))
        return;
    // Recorded before the reply is known, so that a cover arriving while the call is in flight
    // counts as an update of this track.
    m_notifiedTrack = track;
    send(notification);
}

// One Notify at a time: the next must carry the id the service gave the one before, or it
// would stack instead of replacing it.
void TrackNotifier::send(const Notification &notification) {
    if (m_isSending) {
        // Overwrites whatever was waiting: with track 5 in flight, a skip to 6 and then 7 leaves
        // just 7 to send, under the id that 5 received.
        m_waiting = notification;
        return;
    }
    sendNow(notification);
}

void TrackNotifier::sendNow(const Notification &notification) {
    if (!m_bus.isConnected()) {
        // m_isSending stays false on this path, so the next track tries the bus again.
        reportUnavailable(QStringLiteral("no session bus"));
        return;
    }
    QVariantMap hints{{QStringLiteral("desktop-entry"), kAppIcon},
                      {QStringLiteral("category"), QStringLiteral("x-velmor.track")}};
    if (!notification.coverPath.isEmpty())
        hints.insert(QStringLiteral("image-path"),
                     QUrl::fromLocalFile(notification.coverPath).toString(QUrl::FullyEncoded));
    // A service that reads markup would take a bare ampersand or angle bracket in a name as part
    // of it; one that does not would show the escapes literally.
    const QString body = m_bodyMarkup ? notification.artist.toHtmlEscaped() : notification.artist;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, QStringLiteral("Notify"));
    // The id goes in the slot for the notification to replace: 0 opens a new one. The closing -1
    // leaves the display time to the service.
    call << kAppName << m_notificationId << kAppIcon << notification.title << body << QStringList()
         << hints << -1;
    m_isSending = true;
    // As a child of the notifier the watcher is destroyed with it, so the handler cannot run on a
    // notifier that is gone.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                m_isSending = false;
                QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    reportUnavailable(reply.error().message());
                    // With 0 the next call opens a fresh notification instead of naming an old id.
                    m_notificationId = 0;
                } else {
                    m_notificationId = reply.value();
                }
                // Comes after the id is settled, because sendNow() puts m_notificationId into the
                // call. It runs after an error too, so parked content gets its own attempt.
                if (m_waiting) {
                    Notification next = std::move(*m_waiting);
                    m_waiting.reset();
                    sendNow(next);
                }
            });
}

// Whether the body may carry markup decides how an artist named "Tom & Jerry" is written.
void TrackNotifier::askCapabilities() {
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kInterface,
                                                       QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                QDBusPendingReply<QStringList> reply = *finished;
                // An error reply leaves the default of true, so names stay escaped.
                if (!reply.isError())
                    m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
            });
}

void TrackNotifier::reportUnavailable(const QString &why) {
    if (m_reportedUnavailable)
        return;
    m_reportedUnavailable = true;
    qCWarning(lcVelmor, "no desktop notifications: %s", qPrintable(why));
}

} // namespace velmor
