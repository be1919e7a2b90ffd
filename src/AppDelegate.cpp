#include "AppDelegate.h"

#include "Log.h"
#include "MprisService.h"
#include "NowPlayingInfoCenter.h"
#include "PlayerController.h"

namespace velmor {

namespace {
AppDelegate *g_shared = nullptr;
}

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {
    g_shared = this;
    m_player = new PlayerController(this, this);
    takeRemoteControl();
}

AppDelegate::AppDelegate(MoviePlayerController::BackendFactory backend, QObject *parent) : QObject(parent) {
    g_shared = this;
    m_player = new PlayerController(this, std::move(backend), this);
    takeRemoteControl();
}

AppDelegate::~AppDelegate() {
    RemoteControl::shared().setHandler({});
    if (g_shared == this)
        g_shared = nullptr;
}

AppDelegate *AppDelegate::shared() { return g_shared; }

bool AppDelegate::startNowPlayingService() {
    if (m_mpris)
        return true;
    auto *service = new MprisService(NowPlayingInfoCenter::defaultCenter(), RemoteControl::shared(),
                                     QDBusConnection::sessionBus(), this);
    QString error;
    if (!service->start(&error)) {
        qCWarning(lcVelmor, "no now-playing service on the desktop: %s", qPrintable(error));
        delete service;
        return false;
    }
    m_mpris = service;
    return true;
}

void AppDelegate::takeRemoteControl() {
    RemoteControl::shared().setHandler([this](const RemoteControlEvent &event) { remoteControlReceivedWithEvent(event); });
}

void AppDelegate::remoteControlReceivedWithEvent(const RemoteControlEvent &event) {
    if (event.type != RemoteControlEvent::TypeRemoteControl)
        return;
    switch (event.subtype) {
    case RemoteControlEvent::SubtypePlay:
        m_player->play();
        break;
    case RemoteControlEvent::SubtypePause:
        m_player->pause();
        break;
    case RemoteControlEvent::SubtypeStop:
        m_player->stop();
        break;
    case RemoteControlEvent::SubtypeTogglePlayPause:
        if (m_player->currentPlaybackRate() == 0)
            m_player->play();
        else
            m_player->pause();
        break;
    case RemoteControlEvent::SubtypeNextTrack:
        m_player->next();
        break;
    case RemoteControlEvent::SubtypePreviousTrack:
        m_player->prev();
        break;
    default:
        break; // seeking and everything else
    }
}

} // namespace velmor
