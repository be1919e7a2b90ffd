// MainWindow: the application's one window. It holds the tabs, names what plays in its title,
// remembers its size and position in the profile's settings (every start opens on the feed,
// whose first set-up is where a listener without a token is asked to sign in), and owns the
// window-wide keys:
// Space (play/pause) and Backspace (back) when a list leaves them, Ctrl+F (search), F5 and
// Ctrl+R (refresh), Ctrl+L (like what plays), Ctrl+S (save the queue, on the Player tab),
// Ctrl+Q (quit) and the media keys. F1 shows them all.
//
// Threads: main thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>

namespace velmor {

class AppDelegate;
class NowPlayingBar;
class PlayerViewController;
class RootViewController;
class TrackNotifier;
class TrayIcon;
class UndoNotice;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // How long a short notice stays in the status line, and a warning the listener must not miss.
    static constexpr int kNoticeShownMs = 5000;
    static constexpr int kWarningShownMs = 60000;

    MainWindow(RootViewController *root, AppDelegate *app, QWidget *parent = nullptr);

    RootViewController *rootViewController() const;
    NowPlayingBar *nowPlayingBar() const { return m_bar; }
    UndoNotice *undoNotice() const { return m_undoNotice; }
    // The menu's switch for compact rows in every list.
    QAction *compactRowsAction() const { return m_compactRowsAction; }

    // The window's title for what plays: "Title — Artist · Velmor", or "Velmor".
    static QString titleFor(const QString &title, const QString &artist, bool playing);

    // Shows text in the status line for shownMs; the line itself brings it into view and has a
    // screen reader read it out.
    void showNotice(const QString &text, int shownMs = kNoticeShownMs);

  signals:
    void closing();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Tab and Shift+Tab follow the layout as it is at that moment.
    bool focusNextPrevChild(bool next) override;

  private:
    void addShortcuts();
    // Ctrl+L: like or unlike what plays, from any tab; Ctrl+S on the Player tab: save the queue.
    void addPlayerScreenKeys();
    PlayerViewController *playerScreen() const;
    void likeOrUnlikePlayingTrack();
    void addMenu();
    void askToClearCache();

  public:
    // The menu's switch for the desktop notification of each new track.
    void addNotificationSwitch(TrackNotifier *notifier);
    // The menu's switch for playing on in the tray after the window is closed; only where the
    // tray icon is shown.
    void addTraySwitch(TrayIcon *tray);
    // Ends the application (Ctrl+Q, the menu, the tray's quit), also where closing the window
    // would only hide it.
    void quit();

  private:
    void seekBy(double seconds);
    void changeVolumeBy(double step);
    void showNowPlayingInTitle();
    void restoreGeometryFromSettings();
    void saveGeometryToSettings();

    QPointer<RootViewController> m_root;
    AppDelegate *m_app = nullptr;
    NowPlayingBar *m_bar = nullptr;
    QPointer<TrayIcon> m_tray;
    bool m_quitting = false;
    UndoNotice *m_undoNotice = nullptr;
    QAction *m_compactRowsAction = nullptr;
};

} // namespace velmor
