/*
 * The main window: it shows the root controller's view, keeps its title in step with the
 * now-playing information and turns keys into actions. Playback keys are delivered to
 * RemoteControl, whose handler AppDelegate sets, so the window needs no link to the player.
 * Search, refresh and back go to the selected tab instead. The window's geometry is read from the
 * settings in the constructor and written back on close.
 */
#include "MainWindow.h"

#include "Images.h"
#include "NavigationController.h"
#include "NowPlayingInfoCenter.h"
#include "RemoteControl.h"
#include "RootViewController.h"
#include "UserDefaults.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShortcut>

namespace velmor {

namespace {
const QString kGeometryKey = QStringLiteral("windowGeometry");
} // namespace

MainWindow::MainWindow(RootViewController *root, QWidget *parent) : QMainWindow(parent), m_root(root) {
    setWindowIcon(Images::imageNamed(QStringLiteral("velmor")));
    setMinimumSize(720, 480);
    resize(1100, 720);
    setCentralWidget(root->view());
    // The window takes ownership of the controller, so both go together.
    root->setParent(this);
    // Runs after the default resize, so 1100 by 720 stands when no geometry was saved.
    restoreGeometryFromSettings();
    addShortcuts();
    NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    connect(&center, &NowPlayingInfoCenter::nowPlayingInfoChanged, this, &MainWindow::showNowPlayingInTitle);
    connect(&center, &NowPlayingInfoCenter::playbackStateChanged, this, &MainWindow::showNowPlayingInTitle);
    // The signals report only later changes, so the title is set once here for the state at start.
    showNowPlayingInTitle();
}

RootViewController *MainWindow::rootViewController() const { return m_root.data(); }

// Gives "Song — Artist · Velmor", "Song · Velmor" without an artist, and plain "Velmor" when
// nothing plays or the title is empty. The two-argument arg call fills both places in one pass, so
// a "%2" inside a song title stays as it is.
QString MainWindow::titleFor(const QString &title, const QString &artist, bool playing) {
    if (!playing || title.isEmpty())
        return QStringLiteral("Velmor");
    if (artist.isEmpty())
        return QStringLiteral("%1 · Velmor").arg(title);
    return QStringLiteral("%1 — %2 · Velmor").arg(title, artist);
}

void MainWindow::showNowPlayingInTitle() {
    const NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    const auto &info = center.nowPlayingInfo();
    const bool playing = center.playbackState() == 1;
    setWindowTitle(titleFor(info.title, info.artist, playing));
}

void MainWindow::addShortcuts() {
    auto add = [this](const QKeySequence &keys, auto action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Looked up at each key press, so the action reaches the tab selected at that moment. With
    // RootViewController's tabs this is the navigation controller around the screen, not the
    // screen itself.
    auto topScreen = [this]() -> ViewController * { return m_root ? m_root->selectedViewController() : nullptr; };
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
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    const std::pair<Qt::Key, RemoteControlEvent::Subtype> mediaKeys[] = {
        {Qt::Key_MediaPlay, RemoteControlEvent::SubtypePlay},
        {Qt::Key_MediaPause, RemoteControlEvent::SubtypePause},
        {Qt::Key_MediaTogglePlayPause, RemoteControlEvent::SubtypeTogglePlayPause},
        {Qt::Key_MediaStop, RemoteControlEvent::SubtypeStop},
        {Qt::Key_MediaNext, RemoteControlEvent::SubtypeNextTrack},
        {Qt::Key_MediaPrevious, RemoteControlEvent::SubtypePreviousTrack},
    };
    for (const auto &[key, subtype] : mediaKeys) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        // Application-wide, unlike the shortcuts above, so media keys also work while another
        // window of the application is active.
        shortcut->setContext(Qt::ApplicationShortcut);
        // A structured binding is named in the capture by a copy: clang 14, the sanitizer builds'
        // compiler, cannot capture one.
        connect(shortcut, &QShortcut::activated, this,
                [subtype = subtype] { RemoteControl::shared().deliver(subtype); });
    }
}

// Only the bare keys are taken: Shift+Space, for instance, goes on to QMainWindow.
void MainWindow::keyPressEvent(QKeyEvent *event) {
    // Lists leave Space and Backspace to the window; a text field never does.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        RemoteControl::shared().deliver(RemoteControlEvent::SubtypeTogglePlayPause);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
        if (auto *navigation = m_root ? qobject_cast<NavigationController *>(m_root->selectedViewController()) : nullptr)
            navigation->popViewControllerAnimated(true);
        // Accepted even when the tab has no navigation controller, so a bare Backspace goes no
        // further.
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// The geometry is binary data kept as base64 text, so that it fits a string setting; with nothing
// stored, the window is left as it is.
void MainWindow::restoreGeometryFromSettings() {
    const QVariant geometry = UserDefaults::standard().valueForKey(kGeometryKey);
    if (geometry.isValid())
        restoreGeometry(QByteArray::fromBase64(geometry.toString().toLatin1()));
}

void MainWindow::saveGeometryToSettings() {
    UserDefaults::standard().setValue(QString::fromLatin1(saveGeometry().toBase64()), kGeometryKey);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // Saved before closing() is emitted, so nothing connected to that signal can alter the window
    // first.
    saveGeometryToSettings();
    emit closing();
    QMainWindow::closeEvent(event);
}

} // namespace velmor
