/*
 * Answers the desktop's player calls and property reads through MprisService, keeping no playback
 * state of its own. Reads fetch the current value from the service or its center. Transport
 * commands leave as remote-control events, while volume, play modes and most seeks go to the
 * center. Loop names, volumes and seek targets coming from the bus are checked here before they
 * are passed on.
 */
#include "platform/MprisPlayerAdaptor.h"

#include "platform/Log.h"
#include "platform/MprisService.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/RemoteControl.h"

#include <algorithm>
#include <cmath>

namespace velmor {

// The service is also the QObject parent and deletes the adaptor with itself, so m_service is a
// plain back pointer.
MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), m_service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return m_service->playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return m_service->metadata();
}

qlonglong MprisPlayerAdaptor::position() const {
    // The bus wants whole microseconds: 12.5 s becomes 12500000, and the cast drops any fraction.
    return static_cast<qlonglong>(m_service->center().positionSeconds() * 1e6);
}

bool MprisPlayerAdaptor::shuffle() const {
    return m_service->center().shuffle();
}

void MprisPlayerAdaptor::setShuffle(bool shuffle) {
    m_service->center().requestShuffle(shuffle);
}

QString MprisPlayerAdaptor::loopStatus() const {
    return MprisService::loopStatusName(m_service->center().loopStatus());
}

void MprisPlayerAdaptor::setLoopStatus(const QString &loopStatus) {
    using LoopStatus = NowPlayingInfoCenter::LoopStatus;
    // Compares with the names that loopStatus() reports, so reading and writing cannot drift
    // apart. "Playlist" selects Queue; the match is exact, so "playlist" falls through to the
    // warning.
    for (LoopStatus status : {LoopStatus::None, LoopStatus::Track, LoopStatus::Queue}) {
        if (MprisService::loopStatusName(status) == loopStatus) {
            m_service->center().requestLoopStatus(status);
            return;
        }
    }
    // The text comes from another process and may be of any length, so the log takes its first 40
    // characters.
    qCWarning(lcVelmor, "MPRIS: no such loop status \"%s\"; left as it is",
              qPrintable(loopStatus.left(40)));
}

void MprisPlayerAdaptor::Play() {
    m_service->remoteControl().deliver(RemoteControlEvent::SubtypePlay);
}

void MprisPlayerAdaptor::Pause() {
    m_service->remoteControl().deliver(RemoteControlEvent::SubtypePause);
}

void MprisPlayerAdaptor::Stop() {
    m_service->remoteControl().deliver(RemoteControlEvent::SubtypeStop);
}

void MprisPlayerAdaptor::PlayPause() {
    m_service->remoteControl().deliver(RemoteControlEvent::SubtypeTogglePlayPause);
}

void MprisPlayerAdaptor::Next() {
    m_service->remoteControl().deliver(RemoteControlEvent::SubtypeNextTrack);
}

void MprisPlayerAdaptor::Previous() {
    m_service->remoteControl().deliver(RemoteControlEvent::SubtypePreviousTrack);
}

double MprisPlayerAdaptor::volume() const {
    return m_service->center().volume();
}

void MprisPlayerAdaptor::setVolume(double volume) {
    // std::clamp would hand NaN through, since comparisons with NaN are false. Infinities are
    // dropped too rather than taken as full volume or silence.
    if (!std::isfinite(volume))
        return;
    m_service->center().setVolume(std::clamp(volume, 0.0, 1.0));
}

bool MprisPlayerAdaptor::canGoNext() const {
    return m_service->center().canGoNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const {
    return m_service->center().canGoPrevious();
}

// As the desktop's players agree: a seek to before the start goes to the start, one past the
// end moves to the next item.
void MprisPlayerAdaptor::Seek(qlonglong offsetMicroseconds) {
    NowPlayingInfoCenter &center = m_service->center();
    // Track number 0 means that no item was set, so there is nothing to seek in.
    if (center.trackNumber() == 0)
        return;
    // At 10 s, an offset of -15000000 gives -5 s, which is raised to 0.
    const double target =
        std::max(0.0, center.positionSeconds() + static_cast<double>(offsetMicroseconds) / 1e6);
    const double length = center.durationSeconds();
    // A length of 0 sets no end to check against. In a 200 s item at 195 s, an offset of +10 s
    // gives 205 and moves on; a target of exactly 200 is still a seek.
    if (length > 0 && target > length) {
        m_service->remoteControl().deliver(RemoteControlEvent::SubtypeNextTrack);
        return;
    }
    center.seekTo(target);
}

// The track id guards against a seek meant for an item that has since been replaced; a place
// outside the item is no place to go to.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId,
                                     qlonglong positionMicroseconds) {
    NowPlayingInfoCenter &center = m_service->center();
    // The zero test is needed beside the id test: with no item, trackIdPath() still yields a path,
    // one ending in 0.
    if (center.trackNumber() == 0 || trackId.path() != m_service->trackIdPath())
        return;
    const double target = static_cast<double>(positionMicroseconds) / 1e6;
    const double length = center.durationSeconds();
    // Out-of-range targets are ignored here, not clamped as in Seek(): in a 200 s item, 205 s
    // leaves the position alone.
    if (target < 0 || (length > 0 && target > length))
        return;
    center.seekTo(target);
}

// Does nothing, in keeping with the empty scheme and MIME type lists that MprisRootAdaptor
// reports.
void MprisPlayerAdaptor::OpenUri(const QString &) {}

} // namespace velmor
