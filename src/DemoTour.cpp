/*
 * Drives the running application through a scripted tour with key presses, printing progress and
 * saving screenshots. start queues the steps of planSignIn and planBrowse, then a timer calls
 * poll, which runs the current step's function until it returns true or its time is up. Steps rely
 * on the state that earlier ones left, such as the focused list, the open screen or the sounding
 * track, so their order matters. The tour ends with finished(0) after the last step or finished(1)
 * from fail.
 */
#include "DemoTour.h"

#include "ActionSheetView.h"
#include "AppDelegate.h"
#include "FeedViewController.h"
#include "Item.h"
#include "MainWindow.h"
#include "NavigationController.h"
#include "PlayerController.h"
#include "RootViewController.h"
#include "TrackListViewController.h"
#include "Url.h"
#include "UrlFetch.h"
#include "UserDefaults.h"
#include "VelmorConnect.h"
#include "WebView.h"

#include "cVelmorSettings.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>

namespace velmor {

namespace {

// Gives the navigation controller of a tab, or null while there is no window, root or such tab.
// Only the upper bound of index is checked, so it must not be negative.
NavigationController *tab(AppDelegate &delegate, int index) {
    MainWindow *window = delegate.window();
    RootViewController *root = window ? window->rootViewController() : nullptr;
    if (!root)
        return nullptr;
    std::vector<ViewController *> tabs = root->viewControllers();
    return index < int(tabs.size()) ? qobject_cast<NavigationController *>(tabs[index]) : nullptr;
}

// Null also when the tab's top screen is of another type, which lets a step wait until the
// expected screen has been pushed.
template <typename Screen> Screen *top(AppDelegate &delegate, int index) {
    NavigationController *navigation = tab(delegate, index);
    return navigation ? qobject_cast<Screen *>(navigation->topViewController()) : nullptr;
}

// Takes the bottom of the first tab's stack, not its top, so the feed is found even with a track
// list open over it.
FeedViewController *feed(AppDelegate &delegate) {
    NavigationController *navigation = tab(delegate, 0);
    return navigation ? qobject_cast<FeedViewController *>(navigation->viewControllers().front()) : nullptr;
}

// Makes a single-quoted JavaScript literal. Backslashes are doubled before quotes are escaped; the
// other way round, the backslash put before a quote would be doubled too and the quote would end
// the string. For example, it's becomes 'it\'s'.
QString js(const QString &text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

DemoTour::DemoTour(AppDelegate &delegate, const QString &screenshotDirectory)
    : m_delegate(delegate), m_directory(screenshotDirectory) {
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &DemoTour::poll);
}

void DemoTour::say(const QString &text) {
    std::printf("tour: %s\n", qPrintable(text));
    // Output to a pipe is buffered in blocks, so each line is flushed to be seen as the step
    // happens.
    std::fflush(stdout);
}

void DemoTour::start() {
    QDir().mkpath(m_directory);
    if (MainWindow *window = m_delegate.window()) {
        window->resize(1100, 720);
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    planSignIn();
    planBrowse();
    m_stepClock.start();
    m_timer.start();
}

// done is called on every tick until it returns true, so whatever it does before returning false
// is done again on the next tick. timeoutMs counts from the moment the previous step finished.
void DemoTour::addStep(const QString &what, std::function<bool()> done, int timeoutMs) {
    m_steps.push_back({what, std::move(done), timeoutMs});
}

void DemoTour::poll() {
    if (m_next >= m_steps.size()) {
        m_timer.stop();
        say(QStringLiteral("done; screenshots in %1").arg(QDir(m_directory).absolutePath()));
        emit finished(0);
        return;
    }
    Step &step = m_steps[m_next];
    if (step.done()) {
        ++m_next;
        m_stepClock.restart();
        // The next step waits for the next tick, 100 ms on, which gives the event loop time to act
        // on what this step did.
        return;
    }
    // Checked only after done has returned false, so a step that succeeds late still passes.
    if (m_stepClock.elapsed() > step.timeoutMs)
        fail(QStringLiteral("timed out: %1").arg(step.what));
}

void DemoTour::fail(const QString &why) {
    // Stopped first, so no further step runs after the failure is reported.
    m_timer.stop();
    screenshot(QStringLiteral("failure"));
    say(QStringLiteral("FAILED, %1").arg(why));
    emit finished(1);
}

// Keys go to the focused widget, or to the main window when nothing has focus. Steps therefore set
// the focus to a list before they press list keys.
void DemoTour::press(int key, Qt::KeyboardModifiers modifiers) {
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = m_delegate.window();
    if (!target)
        return;
    // Through the window system's path, so shortcuts see the key as they would a listener's.
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

void DemoTour::screenshot(const QString &name) {
    // A modal dialog, such as the sign-in screen, is pictured instead of the window behind it.
    QWidget *window = QApplication::activeModalWidget();
    if (!window)
        window = m_delegate.window();
    if (!window)
        return;
    const QString path = QDir(m_directory).filePath(name + QStringLiteral(".png"));
    if (window->grab().save(path))
        say(QStringLiteral("screenshot %1").arg(path));
}

void DemoTour::planSignIn() {
    addStep(QStringLiteral("the sign-in page"), [this] {
        // With a token already stored, this state makes the next step pass at once and without a
        // message.
        if (UserDefaults::standard().token()) {
            say(QStringLiteral("a stored token: no sign-in needed"));
            m_pageState = QStringLiteral("signed-in");
            return true;
        }
        FeedViewController *screen = feed(m_delegate);
        auto *connect = screen ? qobject_cast<VelmorConnect *>(screen->presentedViewController()) : nullptr;
        if (!connect || !connect->webView())
            return false;
        say(QStringLiteral("sign-in screen shown"));
        return true;
    });
    // Works through the sign-in pages one script at a time. It returns false after each script and
    // ends only when a tick finds the token stored, so it handles the form and the consent page in
    // whatever order they come, within 30 seconds.
    addStep(QStringLiteral("signing in with the demo login"), [this] {
        if (m_pageState == QLatin1String("signed-in") || UserDefaults::standard().token()) {
            if (m_pageState != QLatin1String("signed-in"))
                say(QStringLiteral("signed in: the token is stored and the sign-in screen closed"));
            m_pageState = QStringLiteral("signed-in");
            return true;
        }
        FeedViewController *screen = feed(m_delegate);
        auto *connect = screen ? qobject_cast<VelmorConnect *>(screen->presentedViewController()) : nullptr;
        if (!connect || !connect->webView() || m_askedPage)
            return false;
        // Keeps later ticks from sending the script again while an answer is awaited; it is
        // cleared 400 ms after the answer arrives.
        m_askedPage = true;
        const QString login = qEnvironmentVariable("VELMOR_DEMO_LOGIN");
        const QString password = qEnvironmentVariable("VELMOR_DEMO_PASSWORD");
        // Fills the form as the listener would type into it, or agrees on the consent page.
        const QString script = QStringLiteral(
            "(function(){var l=document.querySelector('input[name=login]');"
            "if(l){l.value=%1;document.querySelector('input[name=password]').value=%2;"
            "l.form.submit();return 'form';}"
            "var a=document.querySelector('button[value=allow]');if(a){a.click();return 'consent';}"
            "return 'other';})()")
                                   .arg(js(login), js(password));
        QPointer<VelmorConnect> guard(connect);
        connect->webView()->evaluateJavaScript(script, [this, guard](std::optional<QString> state) {
            const QString page = state.value_or(QStringLiteral("other"));
            // The same page can answer several times while the next one loads; only a change of
            // state is reported.
            if (page != m_pageState) {
                if (page == QLatin1String("form"))
                    say(QStringLiteral("sign-in form filled with the demo login and sent"));
                else if (page == QLatin1String("consent")) {
                    screenshot(QStringLiteral("0-sign-in-consent"));
                    say(QStringLiteral("access granted on the consent page"));
                }
            }
            m_pageState = page;
            // Ask again after the next page has had time to load.
            QTimer::singleShot(400, this, [this] { m_askedPage = false; });
        });
        return false;
    }, 30000);
}

void DemoTour::planBrowse() {
    addStep(QStringLiteral("the feed refreshed (F5)"), [this] {
        FeedViewController *screen = feed(m_delegate);
        if (!screen)
            return false;
        // The sign-in screen may still be open over the feed, so F5 waits until nothing is
        // presented.
        if (screen->presentedViewController())
            return false;
        if (QWidget *list = screen->tableView())
            list->setFocus();
        press(Qt::Key_F5);
        say(QStringLiteral("F5: refreshing the feed"));
        return true;
    });
    addStep(QStringLiteral("the feed loaded"), [this] {
        FeedViewController *screen = feed(m_delegate);
        if (!screen || screen->loadedData()->empty())
            return false;
        // Give the rest of the reply a moment; the rows arrive one by one.
        static QElapsedTimer settle;
        // Static, so the start time lasts from one tick to the next. The 1500 ms run from the
        // first tick that sees a row, not from the latest row.
        if (!settle.isValid())
            settle.start();
        if (settle.elapsed() < 1500)
            return false;
        int playlists = 0;
        // Each comparison adds 0 or 1, and the rest count as tracks: 12 items with 3 playlists are
        // reported as 3 playlists, 9 tracks.
        for (const auto &item : *screen->loadedData())
            playlists += item->itemType() == Item::Playlist;
        say(QStringLiteral("feed loaded: %1 playlists, %2 tracks")
                .arg(playlists)
                .arg(int(screen->loadedData()->size()) - playlists));
        screenshot(QStringLiteral("1-feed"));
        return true;
    });
    addStep(QStringLiteral("the first playlist opened (Home, Return)"), [this] {
        FeedViewController *screen = feed(m_delegate);
        screen->tableView()->setFocus();
        press(Qt::Key_Home);
        const std::shared_ptr<Item> first = screen->data()->empty() ? nullptr : screen->data()->front();
        // Return is sent only when the first row is a playlist, as on a track it would not lead to
        // the track list that the next step waits for.
        if (!first || first->itemType() != Item::Playlist)
            return false;
        press(Qt::Key_Return);
        say(QStringLiteral("Return on \"%1\"").arg(first->title().value_or(QString())));
        return true;
    });
    addStep(QStringLiteral("the playlist's tracks loaded"), [this] {
        // Still null while the feed is the top screen, so this also waits for the track list to
        // open.
        auto *list = top<TrackListViewController>(m_delegate, 0);
        if (!list || list->loadedData()->empty())
            return false;
        static QElapsedTimer settle;
        if (!settle.isValid())
            settle.start();
        if (settle.elapsed() < 1500)
            return false;
        say(QStringLiteral("track list \"%1\": %2 tracks").arg(list->title()).arg(list->loadedData()->size()));
        screenshot(QStringLiteral("2-track-list"));
        return true;
    });
    addStep(QStringLiteral("the action sheet of the first track (Home, Return)"), [this] {
        auto *list = top<TrackListViewController>(m_delegate, 0);
        list->tableView()->setFocus();
        press(Qt::Key_Home);
        press(Qt::Key_Return);
        // Without a sheet the step returns false, and Home and Return are sent again on the next
        // tick.
        return ActionSheetView::visibleSheet() != nullptr;
    });
    addStep(QStringLiteral("playing the first track (\"играть\", Return)"), [this] {
        ActionSheetView *sheet = ActionSheetView::visibleSheet();
        if (!sheet)
            return false;
        screenshot(QStringLiteral("3-action-sheet"));
        if (QMenu *menu = sheet->menu()) {
            // Sent straight to the menu, because press would pick the focused widget, which need
            // not be the menu.
            QTest::keyClick(menu, Qt::Key_Return);
        }
        say(QStringLiteral("chose \"%1\"").arg(sheet->buttonTitleAtIndex(0)));
        return true;
    });
    addStep(QStringLiteral("the track sounding"), [this] {
        PlayerController *player = m_delegate.player();
        if (!player || player->playbackState() != MoviePlayerController::PlaybackStatePlaying || !player->nowPlaying())
            return false;
        const auto item = player->nowPlaying();
        say(QStringLiteral("playing: %1 — %2")
                .arg(item->title().value_or(QString()), item->subtitle().value_or(QString())));
        // The count before this playback, so that the next step can tell new reports from older
        // ones.
        m_reportsAtStart = reportsAccepted();
        m_playClock.start();
        return true;
    });
    addStep(QStringLiteral("play reports accepted by the service"), [this] {
        // Nothing is fetched for the first 13 seconds of play; that leaves about 17 of the step's
        // 30 seconds to see a new report.
        if (m_playClock.elapsed() < 13000)
            return false;
        const int reports = reportsAccepted();
        // A failed first count is -1 and is taken as 0, so -1 then 1 gives one new report, as does
        // 3 then 4. A failed count now gives a result below 1, and the step tries again.
        const int newReports = reports - std::max(0, m_reportsAtStart);
        if (newReports <= 0)
            return false;
        say(QStringLiteral("played %1 s; the service accepted %2 play report(s)")
                .arg(m_playClock.elapsed() / 1000)
                .arg(newReports));
        return true;
    }, 30000);
    addStep(QStringLiteral("pause (Space)"), [this] {
        auto *list = top<TrackListViewController>(m_delegate, 0);
        if (list)
            list->tableView()->setFocus();
        // The list leaves Space to MainWindow::keyPressEvent, which delivers the play/pause toggle
        // through RemoteControl.
        press(Qt::Key_Space);
        PlayerController *player = m_delegate.player();
        if (player->currentPlaybackRate() != 0)
            return false;
        say(QStringLiteral("Space: paused"));
        return true;
    });
    addStep(QStringLiteral("a screenshot of each tab (Ctrl+1 … Ctrl+5)"), [this] {
        static const char *names[] = {"4-tab-feed", "5-tab-search", "6-tab-player", "7-tab-favorites", "8-tab-playlists"};
        for (int i = 0; i < 5; ++i) {
            // The digit key codes are consecutive, so i from 0 to 4 gives Ctrl+1 to Ctrl+5. The
            // names above follow the tab order set in RootViewController.
            press(Qt::Key_1 + i, Qt::ControlModifier);
            // Lets the tab switch take effect before the picture is taken.
            QApplication::processEvents();
            screenshot(QString::fromLatin1(names[i]));
        }
        press(Qt::Key_1, Qt::ControlModifier);
        return true;
    });
}

// Returns the number of entries in the service's "result" array, or -1 when the address is not
// valid or the fetch fails. A reply that is not JSON, or has no such array, counts as 0.
int DemoTour::reportsAccepted() {
    const QString base = QString::fromUtf8(c_velmor_get_setting(C_VELMOR_API_BASE));
    std::optional<Url> address = Url::fromString(base + QStringLiteral("/debug/reports"));
    if (!address)
        return -1;
    std::optional<QByteArray> reply = UrlFetch::contentsOfUrl(*address);
    if (!reply)
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(*reply);
    return int(document.object().value(QStringLiteral("result")).toArray().size());
}

} // namespace velmor
