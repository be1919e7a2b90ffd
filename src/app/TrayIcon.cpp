/*
 * Mirrors the player in a tray menu and sends the menu's playback commands out as remote control
 * events. The now-playing center's change signals lead to followPlayer(), which reads the whole
 * state afresh instead of taking it from the signal. The menu is built even where there is no
 * tray; m_icon then stays null, m_shown stays false and keepsPlayingOnClose() answers no.
 */
#include "app/TrayIcon.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "platform/Log.h"
#include "platform/MoviePlayerController.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/RemoteControl.h"
#include "platform/UserDefaults.h"
#include "ui/Images.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velmor {

TrayIcon::TrayIcon(AppDelegate &app, MainWindow *window, std::function<bool()> hasTray,
                   QObject *parent)
    : QObject(parent), m_app(app), m_window(window) {
    m_menu = new QMenu;
    m_menu->setAccessibleName(tr("Velmor в трее"));
    // The command is a toggle whichever label is showing; followPlayer() changes just the text.
    m_playPause = m_menu->addAction(tr("Играть"), this, [] {
        RemoteControl::shared().deliver(RemoteControlEvent::SubtypeTogglePlayPause);
    });
    m_next = m_menu->addAction(tr("Следующий трек"), this, [] {
        RemoteControl::shared().deliver(RemoteControlEvent::SubtypeNextTrack);
    });
    m_previous = m_menu->addAction(tr("Предыдущий трек"), this, [] {
        RemoteControl::shared().deliver(RemoteControlEvent::SubtypePreviousTrack);
    });
    m_menu->addSeparator();
    m_showWindow = m_menu->addAction(tr("Показать окно"), this, [this] { toggleWindow(); });
    m_menu->addSeparator();
    // The window is held by a QPointer, so this entry does nothing once the window has been
    // destroyed.
    m_menu->addAction(tr("Выйти"), this, [this] {
        if (m_window)
            m_window->quit();
    });

    NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    connect(&center, &NowPlayingInfoCenter::nowPlayingInfoChanged, this, &TrayIcon::followPlayer);
    connect(&center, &NowPlayingInfoCenter::playbackStateChanged, this, &TrayIcon::followPlayer);
    connect(&center, &NowPlayingInfoCenter::queueNavigationChanged, this, &TrayIcon::followPlayer);
    // The menu's window entry says what it will do.
    connect(m_menu, &QMenu::aboutToShow, this, &TrayIcon::followPlayer);

    // A caller's hasTray replaces the question to Qt; an empty function, the default, leaves it to
    // Qt.
    const bool trayPresent = hasTray ? hasTray() : QSystemTrayIcon::isSystemTrayAvailable();
    if (trayPresent) {
        m_icon = new QSystemTrayIcon(Images::imageNamed(QStringLiteral("velmor")), this);
        m_icon->setContextMenu(m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        toggleWindow();
                });
        m_icon->show();
        m_shown = true;
    } else {
        qCInfo(lcVelmor, "the desktop has no tray: closing the window quits");
    }
    // The signals report later changes only, so the labels, enabled states and tooltip get their
    // first values here.
    followPlayer();
}

TrayIcon::~TrayIcon() {
    delete m_menu; // a menu has no QObject parent here: a tray menu must be a top-level widget
}

QString TrayIcon::toolTip() const {
    const NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    const auto &info = center.nowPlayingInfo();
    const bool playing = center.playbackState() == MoviePlayerController::PlaybackStatePlaying;
    return MainWindow::titleFor(info.title, info.artist, playing);
}

void TrayIcon::followPlayer() {
    const NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    const bool playing = center.playbackState() == MoviePlayerController::PlaybackStatePlaying;
    m_playPause->setText(playing ? tr("Пауза") : tr("Играть"));
    m_next->setEnabled(center.canGoNext());
    m_previous->setEnabled(center.canGoPrevious());
    m_showWindow->setText(m_window && m_window->isVisible() ? tr("Скрыть окно")
                                                            : tr("Показать окно"));
    if (m_icon)
        m_icon->setToolTip(toolTip());
}

// An absent value reads as an invalid QVariant and counts as on; a stored value has to convert to
// false to turn it off.
bool TrayIcon::keepsPlayingInTray() const {
    const QVariant stored = UserDefaults::standard().valueForKey(kKeepPlayingKey);
    return !stored.isValid() || stored.toBool();
}

void TrayIcon::setKeepsPlayingInTray(bool keep) {
    UserDefaults::standard().setValue(keep, kKeepPlayingKey);
}

// All three conditions must hold at the moment of asking. With the icon shown and the setting
// absent, a playing track gives true and a paused one false.
bool TrayIcon::keepsPlayingOnClose() const {
    return m_shown && keepsPlayingInTray() &&
           NowPlayingInfoCenter::defaultCenter().playbackState() ==
               MoviePlayerController::PlaybackStatePlaying;
}

void TrayIcon::toggleWindow() {
    if (!m_window)
        return;
    // Qt still counts a minimized window as visible, so the second test makes a click bring it
    // back instead of hiding it.
    if (m_window->isVisible() && !m_window->isMinimized())
        m_window->hide();
    else
        m_app.showWindow();
    followPlayer();
}

} // namespace velmor
