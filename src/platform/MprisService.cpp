/*
 * Exports the player on the session bus and keeps the desktop's view of its properties current.
 * The constructor creates the adaptors and connects the center's signals; start() then registers
 * the object, claims a bus name and takes a first snapshot of the values. After that, a change
 * signal runs publishChanges(), which compares a fresh snapshot with the last one and sends the
 * difference as a single PropertiesChanged signal.
 */
#include "platform/MprisService.h"

#include "platform/Log.h"
#include "platform/MoviePlayerController.h"
#include "platform/MprisPlayerAdaptor.h"
#include "platform/MprisRootAdaptor.h"
#include "platform/NowPlayingInfoCenter.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>

namespace velmor {

namespace {
const QString kBaseName = QStringLiteral("org.mpris.MediaPlayer2.velmor");
}

MprisService::MprisService(NowPlayingInfoCenter &center, RemoteControl &remoteControl,
                           QDBusConnection bus, QObject *parent)
    : QObject(parent), m_center(center), m_remoteControl(remoteControl), m_bus(std::move(bus)) {
    // Children of the exported object: the bus finds its interfaces through them.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    // The change signals share one slot because publishChanges() compares all published values
    // itself. It need not know which signal fired, and one that altered nothing published sends
    // nothing.
    connect(&center, &NowPlayingInfoCenter::nowPlayingInfoChanged, this,
            &MprisService::publishChanges);
    connect(&center, &NowPlayingInfoCenter::playbackStateChanged, this,
            &MprisService::publishChanges);
    connect(&center, &NowPlayingInfoCenter::durationChanged, this, &MprisService::publishChanges);
    connect(&center, &NowPlayingInfoCenter::volumeChanged, this, &MprisService::publishChanges);
    connect(&center, &NowPlayingInfoCenter::queueNavigationChanged, this,
            &MprisService::publishChanges);
    connect(&center, &NowPlayingInfoCenter::playModesChanged, this, &MprisService::publishChanges);
    // Position is not among the changed properties: the desktop extrapolates it from the state
    // and hears of every jump through Seeked.
    connect(&center, &NowPlayingInfoCenter::seeked, this, [this](double seconds) {
        if (auto *player = findChild<MprisPlayerAdaptor *>())
            emit player->Seeked(static_cast<qlonglong>(seconds * 1e6));
    });
}

MprisService::~MprisService() {
    // Undoes just what start() achieved. The name goes before the object, so that clients do not
    // find the name with no player behind it.
    if (!m_busName.isEmpty())
        m_bus.unregisterService(m_busName);
    if (m_objectRegistered)
        m_bus.unregisterObject(kObjectPath);
}

bool MprisService::start(QString *error) {
    // interface() is tested as well because the name registration below goes through it.
    if (!m_bus.isConnected() || !m_bus.interface()) {
        *error = QStringLiteral("no session bus: %1").arg(m_bus.lastError().message());
        return false;
    }
    // Lets start() be called again after the names were taken: the object stays registered from
    // the first attempt, and registering the same path twice would fail.
    if (!m_objectRegistered) {
        // The object is exported before a name is claimed, so a client that reacts to the name's
        // appearance finds the interfaces in place.
        m_objectRegistered =
            m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
        if (!m_objectRegistered) {
            *error = QStringLiteral("cannot export %1 on the bus").arg(kObjectPath);
            return false;
        }
    }
    const QString candidates[] = {kBaseName,
                                  kBaseName + QStringLiteral(".instance") +
                                      QString::number(QCoreApplication::applicationPid())};
    for (const QString &name : candidates) {
        // DontQueueService makes a taken name fail at once instead of waiting in line for it, so
        // the loop can try the next candidate. DontAllowReplacement keeps a later client from
        // taking the name over.
        QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            m_bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        // A valid reply only means that the bus answered; the value tells whether the name was
        // granted.
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_busName = name;
            // The baseline for publishChanges(): a client reads the properties itself when the
            // name appears, so only later differences need sending.
            m_published = publishedValues();
            return true;
        }
    }
    *error = QStringLiteral("the bus names %1 and %2 are taken").arg(candidates[0], candidates[1]);
    return false;
}

QVariantMap MprisService::metadata() const {
    const NowPlayingInfoCenter::Info &info = m_center.nowPlayingInfo();
    QVariantMap map;
    if (m_center.trackNumber() == 0)
        return map; // nothing was ever set: the desktop shows no track
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(trackIdPath())));
    // A null text is left out of the map, while one set to an empty string is still sent. The
    // artwork is tested with isEmpty() instead, since an empty path names no file.
    if (!info.title.isNull())
        map.insert(QStringLiteral("xesam:title"), info.title);
    // MPRIS defines the artist as a list of strings, so the single name is wrapped in one.
    if (!info.artist.isNull())
        map.insert(QStringLiteral("xesam:artist"), QStringList{info.artist});
    if (!info.album.isNull())
        map.insert(QStringLiteral("xesam:album"), info.album);
    if (!info.artworkPath.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"),
                   QUrl::fromLocalFile(info.artworkPath).toString(QUrl::FullyEncoded));
    // An unknown length is left out rather than sent as 0. A length of 215.5 s is sent as
    // 215500000.
    if (const double seconds = m_center.durationSeconds(); seconds > 0)
        map.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(seconds * 1e6));
    return map;
}

// The number makes the path differ from item to item, which SetPosition() relies on to reject
// stale requests. Item 7 gives a path ending in "track/7".
QString MprisService::trackIdPath() const {
    return QStringLiteral("/org/mpris/MediaPlayer2/velmor/track/%1").arg(m_center.trackNumber());
}

// setLoopStatus() searches these names in reverse, so each status it tries needs a name of its
// own.
QString MprisService::loopStatusName(NowPlayingInfoCenter::LoopStatus status) {
    switch (status) {
    case NowPlayingInfoCenter::LoopStatus::Track:
        return QStringLiteral("Track");
    case NowPlayingInfoCenter::LoopStatus::Queue:
        return QStringLiteral("Playlist");
    default:
        return QStringLiteral("None");
    }
}

QString MprisService::playbackStatus() const {
    switch (m_center.playbackState()) {
    case MoviePlayerController::PlaybackStatePlaying:
        return QStringLiteral("Playing");
    case MoviePlayerController::PlaybackStatePaused:
        return QStringLiteral("Paused");
    // MPRIS knows three states, so whatever is neither playing nor paused is reported as stopped.
    default:
        return QStringLiteral("Stopped");
    }
}

// The keys go out unchanged in PropertiesChanged, so they must match the property names declared
// in MprisPlayerAdaptor.
QVariantMap MprisService::publishedValues() const {
    return {{QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("PlaybackStatus"), playbackStatus()},
            {QStringLiteral("Volume"), m_center.volume()},
            {QStringLiteral("CanGoNext"), m_center.canGoNext()},
            {QStringLiteral("CanGoPrevious"), m_center.canGoPrevious()},
            {QStringLiteral("Shuffle"), m_center.shuffle()},
            {QStringLiteral("LoopStatus"), loopStatusName(m_center.loopStatus())}};
}

void MprisService::publishChanges() {
    const QVariantMap now = publishedValues();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        // A key absent from the old snapshot gives an invalid QVariant and so counts as changed.
        // Metadata is a single entry: a new title alone sends the whole map again.
        if (m_published.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // The snapshot moves on even while no name is held and nothing is sent; start() takes a new
    // one when it succeeds.
    m_published = now;
    if (!changed.isEmpty() && !m_busName.isEmpty())
        emitPropertiesChanged(changed);
}

// Qt does not send this signal for adaptor properties by itself, so it is built by hand.
void MprisService::emitPropertiesChanged(const QVariantMap &changed) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments follow the standard signal: the interface, the new values, and the names of
    // properties changed without a value. The last list is empty because the values are sent
    // along.
    signal << kPlayerInterface << changed << QStringList();
    if (!m_bus.send(signal))
        qCWarning(lcVelmor, "MPRIS: cannot send PropertiesChanged: %s",
                  qPrintable(m_bus.lastError().message()));
}

} // namespace velmor
