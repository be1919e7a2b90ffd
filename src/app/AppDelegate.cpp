#include "app/AppDelegate.h"

#include "app/ReplyLimit.h"

#include "app/MainWindow.h"
#include "app/RootViewController.h"
#include "app/TrayIcon.h"
#include "cache/CacheBudget.h"
#include "cache/CacheJanitor.h"
#include "model/Item.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/MprisService.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Timer.h"
#include "platform/TrackNotifier.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "screens/browse/FeedViewController.h"
#include "screens/search/SearchViewController.h"
#include "screens/signin/VelmorConnect.h"
#include "ui/NavigationController.h"

#include "cVelmorMusic.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>

namespace velmor {

namespace {

// The sound output comes from the settings ("audioOutput", for example "pulse" or "null"); the
// environment's VELMOR_AUDIO_OUTPUT, when set, wins, so a test or a headless run can silence it.
void applyAudioOutputSetting() {
    if (!qEnvironmentVariableIsEmpty("VELMOR_AUDIO_OUTPUT"))
        return;
    if (std::optional<QString> output =
            UserDefaults::standard().stringForKey(QStringLiteral("audioOutput")))
        MoviePlayerController::setDefaultAudioOutput(*output);
}

} // namespace

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {
    applyAudioOutputSetting();
    applyReplyLimitSetting();
    m_player = new PlayerController(this);
    takeRemoteControl();
}

AppDelegate::AppDelegate(MoviePlayerController::BackendFactory backend, QObject *parent)
    : QObject(parent) {
    applyAudioOutputSetting();
    applyReplyLimitSetting();
    m_player = new PlayerController(std::move(backend), this);
    takeRemoteControl();
}

AppDelegate::~AppDelegate() {
    RemoteControl::shared().setHandler({});
    // The screens hold this delegate: they go first, with the window, where the quit has not
    // already taken them.
    delete m_trayIcon;
    delete m_window;
}

void AppDelegate::forgetAccount() {
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setToken(std::nullopt);
    defaults.removeObjectForKey(QStringLiteral("uid"));
    // Items keep the token they were made with; the queue's drop it, so no report or fetch
    // goes out with it. They take the next token once one is stored.
    if (m_player)
        for (const auto &item : m_player->playlist())
            item->setToken(std::nullopt);
    m_likedTracks.clear();
    // A load still running for the account (the favourites asked for at launch) would deliver
    // its rows after this: each screen drops it and offers the sign-in instead.
    reloadShownScreens();
}

void AppDelegate::showSignIn() {
    if (!m_window)
        return;
    RootViewController *root = m_window->rootViewController();
    root->setSelectedIndex(0);
    if (auto *navigation = qobject_cast<NavigationController *>(root->selectedViewController())) {
        while (navigation->popViewControllerAnimated(false)) {
        }
        if (auto *feed = qobject_cast<FeedViewController *>(navigation->topViewController())) {
            const bool wasShowing = feed->presentedViewController() != nullptr;
            feed->presentSignIn();
            ViewController *signIn = feed->presentedViewController();
            if (signIn && !wasShowing) {
                // Once it closes the keys go back to the feed, not to whatever had them before
                // (the side bar): its list, or its "Войти" when the listener did not sign in.
                QPointer<FeedViewController> guard(feed);
                connect(signIn, &ViewController::dismissed, feed, [guard] {
                    if (!guard)
                        return;
                    ListStateView *state = guard->stateView();
                    if (!UserDefaults::standard().token() && state)
                        state->button()->setFocus(Qt::OtherFocusReason);
                    else
                        guard->tableView()->setFocus(Qt::OtherFocusReason);
                });
            }
        }
    }
}

void AppDelegate::signOut() {
    if (m_player)
        m_player->stop();
    forgetAccount();
    // The sign-in pages' cookies and storage: a view that is not open keeps them only on disk.
    const QString web = VelmorConnect::webStorageDirectory();
    if (QDir(web).exists() && !QDir(web).removeRecursively())
        qCWarning(lcVelmor, "could not clear the sign-in pages' data in %s", qPrintable(web));
    m_tokenRefusedShown = false;
    qCInfo(lcVelmor, "signed out");
    showSignIn();
}

void AppDelegate::tokenRefused() {
    if (m_tokenRefusedShown || !UserDefaults::standard().token())
        return;
    m_tokenRefusedShown = true;
    qCWarning(lcVelmor, "the service no longer accepts the stored token; asking to sign in again");
    forgetAccount();
    showSignIn();
}

// The guard is made here, on the main thread, and read only there: a worker that calls the
// reporter after this delegate has gone queues a call that does nothing.
AppServices::FailureReporter AppDelegate::failureReporter() {
    return [self = QPointer<AppDelegate>(this)](const char *error) {
        if (!error || !c_velmor_music_is_authorization_failure(error))
            return;
        runOnMain([self] {
            if (self)
                self->tokenRefused();
        });
    };
}

AppServices::StatusReporter AppDelegate::statusReporter() {
    return [window = QPointer<MainWindow>(m_window)](const QString &message) {
        if (window)
            window->showNotice(message);
    };
}

void AppDelegate::didSignIn() {
    giveNewTokenToQueue();
    reloadShownScreens();
}

// Every screen of every tab that has its view loads again with the token stored now: a list
// opened before a sign-in (a search, a track list) showed the sign-in offer and loads now; one
// loading when the account is forgotten drops that load.
void AppDelegate::reloadShownScreens() {
    if (!m_window)
        return;
    RootViewController *root = m_window->rootViewController();
    for (ViewController *tab : root->viewControllers()) {
        auto *navigation = qobject_cast<NavigationController *>(tab);
        if (!navigation)
            continue;
        for (ViewController *screen : navigation->viewControllers()) {
            if (!screen->isViewLoaded())
                continue;
            if (auto *list = qobject_cast<ListViewController *>(screen))
                list->reloadData();
            else if (auto *search = qobject_cast<SearchViewController *>(screen))
                search->reloadData();
        }
    }
}

void AppDelegate::giveNewTokenToQueue() {
    std::optional<QString> token = UserDefaults::standard().token();
    if (!token)
        return;
    m_tokenRefusedShown = false;
    if (m_player)
        for (const auto &item : m_player->playlist())
            if (!item->token())
                item->setToken(token);
}

bool AppDelegate::applicationDidFinishLaunching() {
    showLaunchWindow();
    finishLaunching();
    return true;
}

void AppDelegate::showLaunchWindow() {
    if (m_window)
        return;
    connect(&UserDefaults::standard(), &UserDefaults::tokenWritten, this,
            [this] { giveNewTokenToQueue(); });
    auto *root = new RootViewController(*this);
    // The tabs' screens are made as the root's view loads, inside the window's set-up.
    m_window = new MainWindow(root, this);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->show();
    m_window->activateWindow();
    // Presented only now that the window is shown, so the sign-in opens over it, modal to it
    // and known to the window manager as its dialog.
    if (!UserDefaults::standard().token())
        showSignIn();
    else if (ViewController *tab = root->selectedViewController())
        // Signed in, the keys start in the shown tab's list (Space plays, the arrows move), not
        // on the side bar's tab, which the window would give them as its first control.
        tab->focusContent();
}

void AppDelegate::finishLaunching() {
    if (m_launchFinished || !m_window)
        return;
    m_launchFinished = true;
    // What the last run left: the queue (paused where it was), the reports the service did not
    // take, the volume; the caches keep to their limits and lose what killed transfers left.
    m_player->keepVolumeIn(UserDefaults::standard());
    m_player->keepPlayModesIn(UserDefaults::standard());
    m_trackNotifier = TrackNotifier::start(NowPlayingInfoCenter::defaultCenter(), this);
    QPointer<MainWindow> window = m_window;
    m_trackNotifier->setWindowActiveCheck([window] { return window && window->isActiveWindow(); });
    m_window->addNotificationSwitch(m_trackNotifier);
    m_trayIcon = new TrayIcon(*this, m_window, m_hasTray, this);
    m_window->addTraySwitch(m_trayIcon);
    m_player->restoreQueue();
    m_player->restorePlayReports();
    m_player->cacheBudget().start();
    CacheJanitor::start();
}

void AppDelegate::showWindow() {
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AppDelegate::applicationWillTerminate(int timeoutMs) {
    if (m_player) {
        // The queue's place is written before the stop, which would end it.
        m_player->saveState();
        m_player->stop();
        if (std::shared_ptr<Timer> timer = m_player->timer())
            timer->invalidate();
        if (std::shared_ptr<Timer> prefetch = m_player->downloadPlaylist())
            prefetch->invalidate();
    }
    delete m_trayIcon;
    m_trayIcon = nullptr;
    // The screens go with the window; their queued loads are dropped and running ones find
    // them gone.
    delete m_window;
    // Work still running (a load, a cover, a report) ends before the process does: the library's
    // state must outlive every call into it.
    if (!OperationQueue::waitForAllLanes(timeoutMs))
        qCWarning(lcVelmor, "background work still running at quit");
    UserDefaults &defaults = UserDefaults::standard();
    QElapsedTimer waited;
    waited.start();
    while (defaults.hasPendingTokenWrite() && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (defaults.hasPendingTokenWrite())
        qCWarning(lcVelmor, "the token store did not answer in time; the token may not be saved");
}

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
    connect(service, &MprisService::raiseRequested, this, &AppDelegate::showWindow);
    connect(service, &MprisService::quitRequested, this, [this] {
        if (m_window)
            m_window->quit();
    });
    return true;
}

void AppDelegate::takeRemoteControl() {
    RemoteControl::shared().setHandler(
        [this](const RemoteControlEvent &event) { remoteControlReceivedWithEvent(event); });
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
