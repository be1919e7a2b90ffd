// TrayIcon: the player in the desktop's tray (a StatusNotifierItem where the desktop has a
// watcher, else the X tray), for desktops that have one. Its tooltip names what plays, as the
// window's title does; a click shows or hides the window; its menu has play/pause, next,
// previous, show or hide the window, and quit.
//
// While it is shown, closing the window during playback hides the window and the music goes on
// (the settings store's "keepPlayingInTray", absent: on); MainWindow asks keepsPlayingOnClose().
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velmor {

class AppDelegate;
class MainWindow;

class TrayIcon : public QObject {
    Q_OBJECT

  public:
    static inline const QString kKeepPlayingKey = QStringLiteral("keepPlayingInTray");

    // Shows the icon when the desktop has a tray (or when hasTray says so: tests); otherwise
    // makes nothing visible and isShown() stays false.
    TrayIcon(AppDelegate &app, MainWindow *window, std::function<bool()> hasTray = {},
             QObject *parent = nullptr);
    ~TrayIcon() override;

    bool isShown() const { return m_shown; }
    QString toolTip() const;
    QMenu *menu() const { return m_menu; }

    // The setting, and whether a close of the window now would leave the music playing.
    bool keepsPlayingInTray() const;
    void setKeepsPlayingInTray(bool keep);
    bool keepsPlayingOnClose() const;

    // The click on the icon.
    void toggleWindow();

  private:
    void followPlayer();

    AppDelegate &m_app;
    QPointer<MainWindow> m_window;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_playPause = nullptr;
    QAction *m_next = nullptr;
    QAction *m_previous = nullptr;
    QAction *m_showWindow = nullptr;
    bool m_shown = false;
};

} // namespace velmor
