/*
 * Lays out the application window and links its controls to the player. The constructor stacks the
 * tabs' view, a separator and the now-playing bar, then adds the menu, the saved geometry and the
 * keys. Key presses reach the player directly, through the shared RemoteControl, or through the
 * Player screen's own buttons. News comes back as player signals and notifications, which end up
 * as notices in the status line, the undo notice or the window title. Closing saves the geometry
 * first and then either hides the window or lets it close, depending on the quit flag and the
 * tray.
 */
#include "app/MainWindow.h"
#include "ui/PlainText.h"

#include "app/AppDelegate.h"
#include "app/RootViewController.h"
#include "app/ShortcutsDialog.h"
#include "app/TrayIcon.h"
#include "cache/CacheBudget.h"
#include "model/Item.h"
#include "platform/NotificationCenter.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/RemoteControl.h"
#include "platform/StateFileWriter.h"
#include "platform/TrackNotifier.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "screens/player/NowPlayingBar.h"
#include "screens/player/PlayerViewController.h"
#include "screens/player/UndoNotice.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/ButtonKeys.h"
#include "ui/FocusOrder.h"
#include "ui/Images.h"
#include "ui/NavigationController.h"
#include "ui/ScreenFit.h"
#include "ui/SeparatorLine.h"
#include "ui/StatusLine.h"
#include "ui/TableView.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLocale>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <QKeyEvent>
#include <QShortcut>
#include <algorithm>

namespace velmor {

namespace {
const QString kGeometryKey = QStringLiteral("windowGeometry");
const QString kCompactRowsKey = QStringLiteral("compactRows");
} // namespace

// Both the delegate and its player may be null: the window is still built, and the actions that
// need a player check for one when they run. The default size must be set before
// restoreGeometryFromSettings(), which centres the window by its current width and height when no
// geometry was saved.
MainWindow::MainWindow(RootViewController *root, AppDelegate *app, QWidget *parent)
    : QMainWindow(parent), m_root(root), m_app(app) {
    setWindowIcon(Images::imageNamed(QStringLiteral("velmor")));
    // The first size, and the smallest, within the screen: at a large scale factor the bar at
    // the bottom would otherwise be off the screen.
    setMinimumSize(sizeWithinScreen(QSize(720, 480), screenOf(this)));
    resize(sizeWithinScreen(QSize(1100, 720), screenOf(this)));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives the tabs all the spare height; the separator and the bar below have
    // no stretch and keep their own.
    layout->addWidget(root->view(), 1);
    auto *line = new SeparatorLine(Qt::Horizontal, central);
    layout->addWidget(line);
    m_bar = new NowPlayingBar(
        app ? app->player() : nullptr,
        [this] {
            // Index 2 is the Player tab's place in the table of RootViewController::viewDidLoad().
            // Reordering the tabs there means changing this number too.
            if (m_root)
                m_root->setSelectedIndex(2);
        },
        central);
    layout->addWidget(m_bar);
    setCentralWidget(central);
    // Over the bottom of the tabs, above the now-playing bar.
    m_undoNotice = new UndoNotice(
        [this] {
            if (m_app && m_app->player())
                m_app->player()->undoLastEdit();
        },
        root->view());
    if (app && app->player())
        connect(app->player(), &PlayerController::queueEditedUndoably, m_undoNotice,
                &UndoNotice::showNotice);
    // The notice lies over the tabs' view and belongs to no layout, so its position is set by hand
    // again when the tab changes. A hidden notice is left alone.
    connect(root, &TabBarController::selectedIndexChanged, m_undoNotice, [this] {
        if (m_undoNotice->isVisible())
            m_undoNotice->place();
    });
    // The window becomes the root controller's QObject parent and deletes it with its other
    // children. m_root is a QPointer, so it reads as null once the controller is gone.
    root->setParent(this);
    setStatusBar(new StatusLine(this));
    addMenu();
    restoreGeometryFromSettings();
    addShortcuts();
    // A file of the profile that cannot be written (a full disk, a folder in its place): the
    // listener hears it once, not at every change.
    NotificationCenter::defaultCenter().addObserver(
        StateFileWriter::kWriteFailedNotification, nullptr, this,
        [this](const Notification &notification) {
            // Just the file name goes into the notice; the full path would take up most of the
            // line.
            const QString name =
                QFileInfo(notification.userInfo.value(QStringLiteral("path")).toString())
                    .fileName();
            showNotice(tr("Не удаётся сохранить %1: диск заполнен или файл недоступен").arg(name),
                       kWarningShownMs);
        });
    if (PlayerController *player = app ? app->player() : nullptr)
        connect(player, &PlayerController::cacheDiskFull, this, [this] {
            showNotice(tr("Диск заполнен: треки играют из сети, не сохраняясь в кэш"),
                       kWarningShownMs);
        });
    addPlayerScreenKeys();
    ButtonKeys::install();
    NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    connect(&center, &NowPlayingInfoCenter::nowPlayingInfoChanged, this,
            &MainWindow::showNowPlayingInTitle);
    connect(&center, &NowPlayingInfoCenter::playbackStateChanged, this,
            &MainWindow::showNowPlayingInTitle);
    // The two signals above report later changes only, so the title is set once here for the state
    // at start.
    showNowPlayingInTitle();
}

RootViewController *MainWindow::rootViewController() const {
    return m_root.data();
}

// The texts are cut before they are tested, so a title that comes out empty gives plain "Velmor",
// as does anything not playing. A missing artist drops the dash as well: "Title · Velmor".
QString MainWindow::titleFor(const QString &serviceTitle, const QString &serviceArtist,
                             bool playing) {
    // A title bar takes any length and line breaks: the service's texts are cut to one line.
    const QString title = PlainText::oneLine(serviceTitle, 120);
    const QString artist = PlainText::oneLine(serviceArtist, 80);
    if (!playing || title.isEmpty())
        return QStringLiteral("Velmor");
    if (artist.isEmpty())
        return QStringLiteral("%1 · Velmor").arg(title);
    // Both texts go into one arg() call, which fills the places in a single pass. With chained
    // calls a title such as "100%2" would have the artist's name put inside it.
    return QStringLiteral("%1 — %2 · Velmor").arg(title, artist);
}

void MainWindow::showNotice(const QString &text, int shownMs) {
    statusBar()->showMessage(text, shownMs);
}

void MainWindow::showNowPlayingInTitle() {
    const NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    const auto &info = center.nowPlayingInfo();
    // State 1 alone counts as playing; with any other state the track's name leaves the title bar.
    const bool playing = center.playbackState() == 1;
    setWindowTitle(titleFor(info.title, info.artist, playing));
}

// Each shortcut is a child of the window and lives as long as it does. The actions look up the
// selected tab and the player at the moment of the key press, so they follow tab changes and do
// nothing when there is no player.
void MainWindow::addShortcuts() {
    auto add = [this](const QKeySequence &keys, auto action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // This is the selected tab's own controller, which for the tabs of RootViewController is a
    // NavigationController and not the screen inside it.
    auto topScreen = [this]() -> ViewController * {
        return m_root ? m_root->selectedViewController() : nullptr;
    };
    add(QKeySequence::Find, [topScreen] {
        if (ViewController *screen = topScreen())
            screen->focusSearchField();
    });
    auto refresh = [topScreen] {
        if (ViewController *screen = topScreen())
            screen->refreshByListener();
    };
    add(QKeySequence(Qt::Key_F5), refresh);
    add(QKeySequence(Qt::CTRL | Qt::Key_R), refresh);
    add(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right), [this] { seekBy(10); });
    add(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left), [this] { seekBy(-10); });
    add(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { changeVolumeBy(0.05); });
    add(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { changeVolumeBy(-0.05); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Period), [this] {
        if (m_app && m_app->player())
            m_app->player()->next();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] {
        if (m_app && m_app->player())
            m_app->player()->prev();
    });
    // A text field takes Ctrl+Z for its own text first.
    add(QKeySequence::Undo, [this] {
        // The notice goes away only when an edit was really undone; otherwise it stays as it was.
        if (m_app && m_app->player() && m_app->player()->undoLastEdit())
            m_undoNotice->hide();
    });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] {
        if (m_app && m_app->player())
            m_app->player()->setShuffle(!m_app->player()->shuffle());
    });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] {
        if (m_app && m_app->player())
            m_app->player()->cycleRepeatMode();
    });
    const std::pair<Qt::Key, RemoteControlEvent::Subtype> mediaKeys[] = {
        {Qt::Key_MediaPlay, RemoteControlEvent::SubtypePlay},
        {Qt::Key_MediaPause, RemoteControlEvent::SubtypePause},
        {Qt::Key_MediaTogglePlayPause, RemoteControlEvent::SubtypeTogglePlayPause},
        {Qt::Key_MediaStop, RemoteControlEvent::SubtypeStop},
        {Qt::Key_MediaNext, RemoteControlEvent::SubtypeNextTrack},
        {Qt::Key_MediaPrevious, RemoteControlEvent::SubtypePreviousTrack},
    };
    // Media keys work from any window of the application, hence the application-wide context. They
    // go through RemoteControl, so they take the same path as the desktop's media controls and are
    // acted on in one place.
    for (const auto &[key, subtype] : mediaKeys) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        // A structured binding is named in the capture by a copy: clang 14, the sanitizer builds'
        // compiler, cannot capture one.
        connect(shortcut, &QShortcut::activated, this,
                [subtype = subtype] { RemoteControl::shared().deliver(subtype); });
    }
}

// Finds the Player screen by its type, not by its tab index. It looks at the bottom of each tab's
// stack, so the screen is found also while another one is pushed over it. A tab without a
// NavigationController counts as a stack of one.
PlayerViewController *MainWindow::playerScreen() const {
    if (!m_root)
        return nullptr;
    for (ViewController *tab : m_root->viewControllers()) {
        auto *navigation = qobject_cast<NavigationController *>(tab);
        const std::vector<ViewController *> stack =
            navigation ? navigation->viewControllers() : std::vector<ViewController *>{tab};
        if (!stack.empty())
            if (auto *screen = qobject_cast<PlayerViewController *>(stack.front()))
                return screen;
    }
    return nullptr;
}

void MainWindow::addPlayerScreenKeys() {
    auto *like = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    like->setContext(Qt::WindowShortcut);
    connect(like, &QShortcut::activated, this, &MainWindow::likeOrUnlikePlayingTrack);
    if (!m_root)
        return;
    // Saving goes through the screen's own button, so the key works exactly where the button is
    // on screen: on the Player tab, and not while the new playlist's title is typed (whose Save
    // takes Ctrl+S then).
    auto giveSaveItsKey = [this] {
        // Runs at each tab change, because the Player's view, and with it the button, may not be
        // loaded yet. A button that already has a shortcut is skipped, which also keeps "
        // (Ctrl+S)" from being added to its tooltip again and again.
        PlayerViewController *screen = playerScreen();
        BarButtonItem *share = screen && screen->isViewLoaded() ? screen->shareButton() : nullptr;
        if (!share || !share->shortcut().isEmpty())
            return;
        share->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        share->setShortcutContext(Qt::WindowShortcut);
        share->setToolTip(share->toolTip() + QStringLiteral(" (Ctrl+S)"));
    };
    connect(m_root, &TabBarController::selectedIndexChanged, this, giveSaveItsKey);
    giveSaveItsKey();
}

// Works the heart button of the Player screen instead of changing the like itself, so the key and
// the button share one path. Without a playing track or a Player screen nothing happens.
void MainWindow::likeOrUnlikePlayingTrack() {
    PlayerController *player = m_app ? m_app->player() : nullptr;
    PlayerViewController *screen = playerScreen();
    const std::shared_ptr<Item> playing = player ? player->nowPlaying() : nullptr;
    if (!screen || !playing)
        return;
    // The Player tab may not have been shown yet: its heart follows what plays first.
    screen->view();
    // The items are compared by pointer. Without this step the heart could belong to an earlier
    // track, and the key would like the wrong one.
    if (screen->current() != playing)
        screen->playerControllerStartPlayTrack(playing);
    if (BarButtonItem *heart = screen->likeButton())
        heart->trigger();
    // Read after the trigger, so the notice tells the new state: a filled heart means the track
    // has just been liked.
    const bool nowLiked = screen->likeImageName() == QLatin1String("heart_fill");
    showNotice((nowLiked ? tr("Нравится: %1") : tr("Убрано из понравившихся: %1"))
                   .arg(playing->title().value_or(QString())));
}

void MainWindow::addMenu() {
    QMenu *menu = menuBar()->addMenu(tr("&Velmor"));
    QAction *signOut = menu->addAction(tr("Выйти из аккаунта"), this, [this] {
        if (m_app)
            m_app->signOut();
    });
    signOut->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    menu->addAction(tr("Очистить кэш…"), this, [this] { askToClearCache(); });
    // Half-height rows in every list, kept between runs.
    TableView::setCompactRows(UserDefaults::standard().valueForKey(kCompactRowsKey).toBool());
    QAction *compact = menu->addAction(tr("Компактные строки"));
    compact->setCheckable(true);
    // Set before toggled is connected, so that showing the stored choice does not write it to the
    // settings again.
    compact->setChecked(TableView::hasCompactRows());
    connect(compact, &QAction::toggled, this, [](bool on) {
        TableView::setCompactRows(on);
        UserDefaults::standard().setValue(on, kCompactRowsKey);
    });
    m_compactRowsAction = compact;
    menu->addSeparator();
    QAction *keys =
        menu->addAction(tr("Горячие клавиши"), this, [this] { ShortcutsDialog(this).exec(); });
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    menu->addSeparator();
    // Goes through quit() and not close(), which might only hide the window in the tray.
    QAction *quit = menu->addAction(tr("Закрыть"), this, [this] { this->quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

namespace {
// Sizes count in steps of 1024 with one decimal and a Russian decimal comma: 1536 bytes read as
// 1,5 of the kilobyte unit.
QString sizeText(int64_t bytes) {
    return QLocale(QLocale::Russian)
        .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
} // namespace

// The notifier is the connection's context object, so the switch stops calling it once it is
// deleted.
void MainWindow::addNotificationSwitch(TrackNotifier *notifier) {
    QMenu *menu = menuBar()->actions().isEmpty() ? nullptr : menuBar()->actions().first()->menu();
    if (!menu || !notifier)
        return;
    auto *action = new QAction(tr("Уведомления о новом треке"), menu);
    action->setCheckable(true);
    action->setChecked(notifier->isEnabled());
    connect(action, &QAction::toggled, notifier, [notifier](bool on) { notifier->setEnabled(on); });
    // Goes in before the action now at place 1, directly below sign-out. If there were no such
    // action, value(1) would be null and the switch would be added at the end.
    menu->insertAction(menu->actions().value(1), action);
}

void MainWindow::addTraySwitch(TrayIcon *tray) {
    // Kept before the checks below, because closeEvent() asks the tray whether or not the menu
    // gets a switch. The icon's visibility is looked at just once, here, so it has to be shown
    // before this call.
    m_tray = tray;
    QMenu *menu = menuBar()->actions().isEmpty() ? nullptr : menuBar()->actions().first()->menu();
    if (!menu || !tray || !tray->isShown())
        return;
    auto *action = new QAction(tr("Играть в трее после закрытия окна"), menu);
    action->setCheckable(true);
    action->setChecked(tray->keepsPlayingInTray());
    connect(action, &QAction::toggled, tray, [tray](bool on) { tray->setKeepsPlayingInTray(on); });
    // Place 2 is directly below the notification switch if that was added first. In the other
    // order, the cache action ends up between the two.
    menu->insertAction(menu->actions().value(2), action);
}

void MainWindow::quit() {
    // Must be set before close(), as closeEvent() reads it to tell a real quit from a close that
    // may hide the window.
    m_quitting = true;
    close();
}

// Three steps that each finish later: measure the cache, ask the listener, clear and report what
// was freed. The window may be gone before any of them ends, so the callbacks hold a QPointer and
// check it first.
void MainWindow::askToClearCache() {
    PlayerController *player = m_app ? m_app->player() : nullptr;
    if (!player)
        return;
    QPointer<MainWindow> self(this);
    // Measuring a large cache takes a while: it runs on a worker and the dialog follows.
    player->cacheBudget().measure([self](CacheBudget::Sizes sizes) {
        if (!self)
            return;
        const QString message =
            tr("Кэш занимает %1: музыка %2, обложки %3. Файлы очереди и играющий трек останутся.")
                .arg(sizeText(sizes.audioBytes + sizes.coverBytes), sizeText(sizes.audioBytes),
                     sizeText(sizes.coverBytes));
        auto *alert = new AlertView(
            tr("Очистить кэш?"), message,
            [self](int index) {
                // Button 1 is the clear button, after the cancel button; any other answer leaves
                // the cache as it is.
                if (index != 1 || !self || !self->m_app)
                    return;
                self->m_app->player()->cacheBudget().clear([self](CacheBudget::Sizes freed,
                                                                  CacheBudget::Sizes) {
                    if (self)
                        self->showNotice(tr("Освобождено %1")
                                             .arg(sizeText(freed.audioBytes + freed.coverBytes)));
                });
            },
            tr("Отмена"), {tr("Очистить")}, self);
        alert->show();
    });
}

// Moves within the playing track and stops one second before its end. In a track of 200 s, +10
// from 195 gives 199, not 205; -10 from 4 gives 0. While the duration is unknown (0), only the
// lower limit holds.
void MainWindow::seekBy(double seconds) {
    PlayerController *player = m_app ? m_app->player() : nullptr;
    if (!player || !player->nowPlaying())
        return;
    const double duration = player->duration();
    double target = std::max(0.0, player->currentPlaybackTime() + seconds);
    if (duration > 0)
        target = std::min(target, std::max(0.0, duration - 1));
    player->setCurrentPlaybackTime(target);
}

void MainWindow::changeVolumeBy(double step) {
    // The volume runs from 0 to 1, so a step past either end stops there: 0.98 + 0.05 gives 1.
    if (PlayerController *player = m_app ? m_app->player() : nullptr)
        player->setVolume(std::clamp(player->volume() + step, 0.0, 1.0));
}

void MainWindow::keyPressEvent(QKeyEvent *event) {
    // Lists leave Space and Backspace to the window; a text field never does.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Sent as a remote-control event, like the media keys, so play and pause are decided in
        // one place.
        RemoteControl::shared().deliver(RemoteControlEvent::SubtypeTogglePlayPause);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
        // Takes the selected tab's stack back by one screen. The key is accepted even when there
        // is no stack to go back in.
        if (auto *navigation =
                m_root ? qobject_cast<NavigationController *>(m_root->selectedViewController())
                       : nullptr)
            navigation->popViewControllerAnimated(true);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::restoreGeometryFromSettings() {
    const QVariant geometry = UserDefaults::standard().valueForKey(kGeometryKey);
    // Text that is missing, or that Qt cannot restore a geometry from, falls through to the
    // first-start placing below.
    if (geometry.isValid() &&
        restoreGeometry(QByteArray::fromBase64(geometry.toString().toLatin1())))
        return;
    // The first start: in the middle of the screen's free area, all of it on the screen (a
    // window manager would put it below other windows, its bottom bar past the screen's edge).
    if (QScreen *screen = screenOf(this)) {
        const QRect area = screen->availableGeometry();
        // In a free area of 1920 × 1040, a window of 1100 × 720 goes 410 from the left and (1040 -
        // 720 - 40) / 2 = 140 from the top, a little above the middle. The lower limit of 0 keeps
        // the top left corner inside the area when the window is larger than it.
        move(area.left() + std::max(0, (area.width() - width()) / 2),
             area.top() + std::max(0, (area.height() - height() - 40) / 2));
    }
}

void MainWindow::saveGeometryToSettings() {
    // saveGeometry() gives binary data; it is stored as Base64 text, which
    // restoreGeometryFromSettings() decodes again.
    UserDefaults::standard().setValue(QString::fromLatin1(saveGeometry().toBase64()), kGeometryKey);
}

bool MainWindow::focusNextPrevChild(bool next) {
    // Qt walks its focus chain, which by default follows the order in which widgets were made. It
    // is put in layout order just before each move, so screens that have changed since are taken
    // into account.
    orderFocusChainByLayout(centralWidget());
    return QMainWindow::focusNextPrevChild(next);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // Saved before the choice below, so a window that is only hidden has its place stored too.
    saveGeometryToSettings();
    if (!m_quitting && m_tray && m_tray->keepsPlayingOnClose()) {
        // The music goes on; the tray brings the window back.
        hide();
        // Ignoring the event cancels the close: the window object stays, and closing() is not
        // emitted for a window that only goes to the tray.
        event->ignore();
        return;
    }
    emit closing();
    QMainWindow::closeEvent(event);
}

} // namespace velmor
