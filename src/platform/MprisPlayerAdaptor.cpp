#include "MprisPlayerAdaptor.h"

#include "MprisService.h"
#include "NowPlayingInfoCenter.h"
#include "RemoteControl.h"

namespace velmor {

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), m_service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return m_service->playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return m_service->metadata();
}

qlonglong MprisPlayerAdaptor::position() const {
    return static_cast<qlonglong>(m_service->center().positionSeconds() * 1e6);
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

// CanSeek is false, so a well-behaved desktop does not call these; they do nothing.
void MprisPlayerAdaptor::Seek(qlonglong) {}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString &) {}

} // namespace velmor
