// AppDelegate: the application's delegate. It owns the one playback controller and the
// application-wide liked-tracks list, and turns remote-control events (the desktop's media
// controls and media keys) into player actions. It is what the screens are handed of the
// application (AppServices), and it outlives them: the window goes before it does.
//
// Threads: main thread only.
#pragma once

#include "app/MainWindow.h"
#include "model/LikedTracks.h"
#include "platform/MoviePlayerController.h"
#include "platform/RemoteControl.h"
#include "screens/AppServices.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace velmor {

class Item;
class MprisService;
class PlayerController;
class TrackNotifier;
class TrayIcon;

class AppDelegate : public QObject, public AppServices {
    Q_OBJECT

  public:
    // Makes the controller over the mpv engine, or over the given backend (tests), and takes the
    // remote-control events of the process.
    explicit AppDelegate(QObject *parent = nullptr);
    explicit AppDelegate(MoviePlayerController::BackendFactory backend, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch: the window and its tabs (whose screens are made here, after the player),
    // shown, then what the first frame does not need (finishLaunching). Returns true.
    bool applicationDidFinishLaunching();
    // The launch in two steps, so that the application can put its window on the screen before
    // the rest: showLaunchWindow makes and shows the window (and the sign-in over it when no
    // token is stored); finishLaunching then restores what the last run left (the queue, the
    // play reports, the volume and play modes), adds the tray and the track notifications and
    // starts the caches' upkeep. Each does its work once.
    void showLaunchWindow();
    void finishLaunching();
    // The quit: playback stops, the report timer ends, queued screen work is dropped, and the
    // pending settings and token writes finish (waiting at most timeoutMs for the token store).
    void applicationWillTerminate(int timeoutMs = 3000);

    MainWindow *window() const { return m_window; }
    // Shows the window, restored and in front: a later start of the profile, the desktop's
    // Raise and the tray ask for it.
    void showWindow();
    // The tray icon, made at the launch; shown only where the desktop has a tray, which the
    // check answers (default: the desktop's own answer).
    TrayIcon *trayIcon() const { return m_trayIcon; }
    void setTrayPresenceCheck(std::function<bool()> hasTray) { m_hasTray = std::move(hasTray); }
    // The desktop notification of each new track; none before the launch.
    TrackNotifier *trackNotifier() const { return m_trackNotifier; }
    PlayerController *player() const override { return m_player; }
    LikedTracks &likedTracks() override { return m_likedTracks; }

    void remoteControlReceivedWithEvent(const RemoteControlEvent &event);

    // Sign-out: the token leaves the keyring or the token file, the account id is forgotten,
    // play reports stop (the queue's items drop the token), the sign-in pages' cookies and
    // storage are cleared so the next sign-in asks again, the liked list empties, and the
    // sign-in screen shows. The queue stays, stopped.
    void signOut();
    // The service no longer accepts the token (HTTP 401 or "session-expired"): the listener is
    // taken back to the sign-in screen, once until a new token is stored; the queue stays.
    void tokenRefused();
    // Passes a refused token on to tokenRefused() on the main thread, while this delegate exists.
    FailureReporter failureReporter() override;
    StatusReporter statusReporter() override;

    // The sign-in screen over the feed, in front of the window and modal to it (the feed's tab
    // comes forward first). Does nothing before the launch or while it is showing.
    void showSignIn() override;
    // A sign-in (on the web page or with a code) stored a token: the queue takes it and the
    // feed, the favourites and the other lists that loaded without it load again at once.
    void didSignIn() override;

    // Puts the now-playing information and the transport commands on the desktop's session bus
    // (MPRIS). Without a bus the player still works; the reason is logged.
    bool startNowPlayingService();

  private:
    void takeRemoteControl();
    void forgetAccount();
    void giveNewTokenToQueue();
    void reloadShownScreens();

    LikedTracks m_likedTracks;
    PlayerController *m_player = nullptr;
    MprisService *m_mpris = nullptr;
    QPointer<MainWindow> m_window;
    TrackNotifier *m_trackNotifier = nullptr;
    TrayIcon *m_trayIcon = nullptr;
    std::function<bool()> m_hasTray;
    bool m_tokenRefusedShown = false; // until a new token is stored
    bool m_launchFinished = false;
};

} // namespace velmor
