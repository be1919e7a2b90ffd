/*
 * Holds the application's player and turns remote-control events into calls on it. Either
 * constructor registers the object as the shared instance, applies the sound output setting, makes
 * the PlayerController and then installs the RemoteControl handler, in that order, since the
 * handler uses the player without a null check. startNowPlayingService is a separate call that
 * ties the same RemoteControl to the desktop over the session bus.
 */
#include "AppDelegate.h"

#include "Log.h"
#include "MprisService.h"
#include "NowPlayingInfoCenter.h"
#include "PlayerController.h"
#include "UserDefaults.h"

namespace velmor {

namespace {
AppDelegate *g_shared = nullptr;
}

namespace {

// The sound output comes from the settings ("audioOutput", for example "pulse" or "null"); the
// environment's VELMOR_AUDIO_OUTPUT, when set, wins, so a test or a headless run can silence it.
void applyAudioOutputSetting() {
    if (!qEnvironmentVariableIsEmpty("VELMOR_AUDIO_OUTPUT"))
        return;
    if (std::optional<QString> output = UserDefaults::standard().stringForKey(QStringLiteral("audioOutput")))
        MoviePlayerController::setDefaultAudioOutput(*output);
}

} // namespace

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {
    g_shared = this;
    applyAudioOutputSetting();
    m_player = new PlayerController(this, this);
    takeRemoteControl();
}

AppDelegate::AppDelegate(MoviePlayerController::BackendFactory backend, QObject *parent) : QObject(parent) {
    g_shared = this;
    applyAudioOutputSetting();
    m_player = new PlayerController(this, std::move(backend), this);
    takeRemoteControl();
}

AppDelegate::~AppDelegate() {
    // The handler captures this, so it is replaced by an empty one before the object goes.
    RemoteControl::shared().setHandler({});
    // A delegate made later has put itself in g_shared; its pointer must survive the end of this
    // one.
    if (g_shared == this)
        g_shared = nullptr;
}

AppDelegate *AppDelegate::shared() { return g_shared; }

// Returns true at once when the service already runs. m_mpris is set only after a successful
// start, so a failed call leaves it unset and can be repeated.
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
    // A rate of 0 counts as not playing, so the toggle plays; any other rate pauses.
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
