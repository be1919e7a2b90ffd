/*
 * Walks the running application through a scripted listener's session, from sign-in to a saved
 * playlist, printing progress and saving screenshots. start() queues the steps of five plans; a
 * timer then calls the current step's predicate again and again until it returns true, or until
 * the step's time is up and the tour fails. A predicate both acts and checks, so whatever it does
 * before returning false may happen again at the next tick. Steps hand results on through members
 * such as m_pageState, m_searchWord and m_bestId, which ties them to their order. The outcome
 * leaves through finished(): 0 for a completed tour, 1 for a failed one.
 */
#include "demo/DemoTour.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/RootViewController.h"
#include "model/Item.h"
#include "platform/Url.h"
#include "platform/UrlFetch.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "screens/actions/TextEditViewController.h"
#include "screens/browse/FavoritesViewController.h"
#include "screens/browse/FeedViewController.h"
#include "screens/browse/PlaylistsViewController.h"
#include "screens/browse/TrackListViewController.h"
#include "screens/player/PlayerViewController.h"
#include "screens/search/SearchViewController.h"
#include "screens/signin/VelmorConnect.h"
#include "ui/ActionSheetView.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/WebView.h"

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

// Null while there is no window or root, when the index is past the last tab, or when the tab is
// not a navigation controller. Polled steps take null as "not yet" and try again.
NavigationController *tab(AppDelegate &delegate, int index) {
    MainWindow *window = delegate.window();
    RootViewController *root = window ? window->rootViewController() : nullptr;
    if (!root)
        return nullptr;
    std::vector<ViewController *> tabs = root->viewControllers();
    return index < int(tabs.size()) ? qobject_cast<NavigationController *>(tabs[index]) : nullptr;
}

// The cast makes this a test as well: it gives null while a screen of another type is on top,
// which is how the saving steps learn whether the text entry is open.
template <typename Screen> Screen *top(AppDelegate &delegate, int index) {
    NavigationController *navigation = tab(delegate, index);
    return navigation ? qobject_cast<Screen *>(navigation->topViewController()) : nullptr;
}

// The screen at the bottom of a tab's stack (the tab's own screen).
template <typename Screen> Screen *rootOf(AppDelegate &delegate, int index) {
    NavigationController *navigation = tab(delegate, index);
    return navigation && !navigation->viewControllers().empty()
               ? qobject_cast<Screen *>(navigation->viewControllers().front())
               : nullptr;
}

// Waits until a condition has held for settleMs, so rows that arrive one by one are all there.
bool settled(QElapsedTimer &clock, bool condition, int settleMs = 1000) {
    // A false condition throws away the time gathered so far. With settleMs 1000, a condition true
    // at 0 ms, false at 900 and true again from 1000 on passes at 2000 at the earliest.
    if (!condition) {
        clock.invalidate();
        return false;
    }
    if (!clock.isValid())
        clock.start();
    return clock.elapsed() >= settleMs;
}

// Takes the bottom of the first tab's stack, so the feed is found even with other screens pushed
// over it. The stack must hold at least one screen.
FeedViewController *feed(AppDelegate &delegate) {
    NavigationController *navigation = tab(delegate, 0);
    return navigation ? qobject_cast<FeedViewController *>(navigation->viewControllers().front())
                      : nullptr;
}

// Makes a single-quoted JavaScript literal. Backslashes are doubled first; the other way round,
// those added before the quotes would be doubled too and the quotes would end the literal. The
// text a'b becomes 'a\'b'.
QString js(const QString &text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

DemoTour::DemoTour(AppDelegate &delegate, const QString &screenshotDirectory)
    : m_delegate(delegate), m_directory(screenshotDirectory) {
    // Ten polls a second. This is also the pace at which a step that is not done yet repeats its
    // key presses.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &DemoTour::poll);
}

void DemoTour::say(const QString &text) {
    std::printf("tour: %s\n", qPrintable(text));
    // Flushed line by line, so a reader on a pipe sees each message when it happens and the last
    // ones survive a crash.
    std::fflush(stdout);
}

void DemoTour::start() {
    // Creates missing parent folders too, and does no harm when the folder exists already.
    QDir().mkpath(m_directory);
    if (MainWindow *window = m_delegate.window()) {
        // A fixed size keeps the screenshots of different runs comparable. The window is made
        // active because press() sends keys to the application's focus widget.
        window->resize(1100, 720);
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    // The path a new listener walks, one screen after the other.
    planSignIn();
    // The order of the plans matters: the search takes its word from the track the feed started,
    // the like steps look for the m_bestId that the search plan set, and the saved playlist's
    // title contains m_searchWord.
    planFeed();
    planSearch();
    planLike();
    planSaveQueue();
    // Started after planning, so the first step's time limit does not include the planning. poll()
    // restarts it for each later step.
    m_stepClock.start();
    m_timer.start();
}

// Queues a step without running it. The text names the step in the timeout message, and timeoutMs
// counts from the moment the step becomes the current one.
void DemoTour::addStep(const QString &what, std::function<bool()> done, int timeoutMs) {
    m_steps.push_back({what, std::move(done), timeoutMs});
}

void DemoTour::poll() {
    // Past the last step the timer stops before finished(0) is emitted, so no further tick can
    // report the end twice.
    if (m_next >= m_steps.size()) {
        m_timer.stop();
        say(QStringLiteral("done; screenshots in %1").arg(QDir(m_directory).absolutePath()));
        emit finished(0);
        return;
    }
    // This reference points into m_steps, so a predicate must not call addStep(): a growing vector
    // could move the step while it runs.
    Step &step = m_steps[m_next];
    // At most one step completes per tick. The return gives control back to the event loop, so
    // what this step set off can take effect before the next one looks.
    if (step.done()) {
        ++m_next;
        m_stepClock.restart();
        return;
    }
    // The limit is looked at after the predicate has said no, so a late success still counts: with
    // a limit of 30000 ms, a step that turns true at 30050 passes.
    if (m_stepClock.elapsed() > step.timeoutMs)
        fail(QStringLiteral("timed out: %1").arg(step.what));
}

// Ends the tour. The picture is taken before finished(1) goes out, while the window still shows
// what the step was stuck on.
void DemoTour::fail(const QString &why) {
    m_timer.stop();
    screenshot(QStringLiteral("failure"));
    say(QStringLiteral("FAILED, %1").arg(why));
    emit finished(1);
}

void DemoTour::press(int key, Qt::KeyboardModifiers modifiers) {
    // With no widget focused the key goes to the main window, and with no window either it is
    // dropped; the polled step then tries again or times out.
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = m_delegate.window();
    if (!target)
        return;
    // Through the window system's path, so shortcuts see the key as they would a listener's.
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

void DemoTour::screenshot(const QString &name) {
    // An open modal dialog is pictured instead of the main window, so the sign-in pictures show
    // the dialog. The path is printed after a successful save, and a second picture of the same
    // name replaces the first.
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
    addStep(QStringLiteral("the sign-in screen in front of the window"), [this] {
        if (UserDefaults::standard().token()) {
            say(QStringLiteral("a stored token: no sign-in needed"));
            // This mark lets the two following sign-in steps pass at once, since no page will be
            // there for them to work on.
            m_pageState = QStringLiteral("signed-in");
            return true;
        }
        FeedViewController *screen = feed(m_delegate);
        auto *connect =
            screen ? qobject_cast<VelmorConnect *>(screen->presentedViewController()) : nullptr;
        if (!connect || !connect->webView())
            return false;
        // A listener can only type into it when it is the window's modal dialog.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isAncestorOf(connect->webView()) ||
            modal->parentWidget() != m_delegate.window())
            return false;
        say(QStringLiteral("sign-in screen shown over the window, modal to it"));
        return true;
    });
    addStep(QStringLiteral("the login field has the keys"), [this] {
        if (m_pageState == QLatin1String("signed-in"))
            return true;
        auto *connect = qobject_cast<VelmorConnect *>(feed(m_delegate)->presentedViewController());
        // m_askedPage is set while a question to the page is under way, so the polls in between do
        // not pile up more scripts.
        if (!connect || m_askedPage)
            return false;
        m_askedPage = true;
        // The answer goes to a callback that may run after this poll has returned. A later poll,
        // let through once m_askedPage is cleared, then finds it in m_pageState. The 300 ms pause
        // after each answer spaces the questions out.
        connect->webView()->evaluateJavaScript(
            QStringLiteral("document.activeElement ? document.activeElement.name : ''"),
            [this](std::optional<QString> name) {
                // A script without a result counts as an empty name, which reads as "not the login
                // field" and leads to another question.
                m_pageState = name.value_or(QString());
                QTimer::singleShot(300, this, [this] { m_askedPage = false; });
            });
        if (m_pageState != QLatin1String("login"))
            return false;
        say(QStringLiteral("the login field has the keys"));
        screenshot(QStringLiteral("0-sign-in"));
        // The next step keeps page names such as "form" in the same member, so the field's name
        // must not stay there. Clearing the flag lets that step ask without waiting.
        m_pageState.clear();
        m_askedPage = false;
        return true;
    });
    addStep(
        QStringLiteral("signing in with the demo login"),
        [this] {
            // The step ends here, by the mark of a skipped sign-in or by a token turning up in the
            // store. The message is kept for the second case, where a sign-in really took place.
            if (m_pageState == QLatin1String("signed-in") || UserDefaults::standard().token()) {
                if (m_pageState != QLatin1String("signed-in"))
                    say(QStringLiteral(
                        "signed in: the token is stored and the sign-in screen closed"));
                m_pageState = QStringLiteral("signed-in");
                return true;
            }
            FeedViewController *screen = feed(m_delegate);
            auto *connect =
                screen ? qobject_cast<VelmorConnect *>(screen->presentedViewController()) : nullptr;
            if (!connect || !connect->webView() || m_askedPage)
                return false;
            // Held until 400 ms after the answer, so the form is not sent again at every 100 ms
            // tick while the next page loads.
            m_askedPage = true;
            // Both values become part of the script's source text, which is why they go through
            // js() below: a quote in a password would otherwise end the literal.
            const QString login = qEnvironmentVariable("VELMOR_DEMO_LOGIN");
            // The two-argument arg() used below fills both places in one pass, so a "%2" inside
            // the login stays as it is instead of being replaced by the password.
            const QString password = qEnvironmentVariable("VELMOR_DEMO_PASSWORD");
            // Fills the form as the listener would type into it, or agrees on the consent page.
            const QString script =
                QStringLiteral(
                    "(function(){var l=document.querySelector('input[name=login]');"
                    "if(l){l.value=%1;document.querySelector('input[name=password]').value=%2;"
                    "l.form.submit();return 'form';}"
                    "var a=document.querySelector('button[value=allow]');if(a){a.click();return "
                    "'consent';}"
                    "return 'other';})()")
                    .arg(js(login), js(password));
            QPointer<VelmorConnect> guard(connect);
            connect->webView()->evaluateJavaScript(
                script, [this, guard](std::optional<QString> state) {
                    const QString page = state.value_or(QStringLiteral("other"));
                    // Messages follow changes of page, not answers: the answers "form", "form",
                    // "consent" print two lines, and the consent page is pictured once.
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
            // Sending the form or pressing the button proves nothing yet; a later poll ends the
            // step when the token is stored.
            return false;
        },
        30000);
}

void DemoTour::planFeed() {
    // No F5: a sign-in fills the feed by itself.
    addStep(QStringLiteral("the feed filled by itself after the sign-in"), [this] {
        FeedViewController *screen = feed(m_delegate);
        // Static, so the clock lasts from one poll to the next. Each step that waits in this way
        // has a clock of its own, and here the feed must stay filled for 1500 ms.
        static QElapsedTimer settle;
        if (!screen || screen->presentedViewController() ||
            !settled(settle, !screen->loadedData()->empty(), 1500))
            return false;
        // Each comparison adds 0 or 1. Whatever is not a playlist is reported as a track: 12 items
        // with 3 playlists print "3 playlists, 9 tracks".
        int playlists = 0;
        for (const auto &item : *screen->loadedData())
            playlists += item->itemType() == Item::Playlist;
        say(QStringLiteral("feed loaded: %1 playlists, %2 tracks")
                .arg(playlists)
                .arg(int(screen->loadedData()->size()) - playlists));
        screenshot(QStringLiteral("1-feed"));
        return true;
    });
    addStep(QStringLiteral("the first feed track's actions (Home, Down…, Return)"), [this] {
        FeedViewController *screen = feed(m_delegate);
        // Index of the first track, or -1. The keys below rely on the table's rows following this
        // order: a track at index 3 is reached with Home and three Downs.
        int row = -1;
        for (size_t i = 0; i < screen->data()->size() && row < 0; ++i)
            if ((*screen->data())[i]->itemType() == Item::Track)
                row = int(i);
        if (row < 0) {
            // Ends the tour at once instead of letting the step run into its time limit. Returning
            // false afterwards keeps poll() from moving on to the next step.
            fail(QStringLiteral("the feed holds no track"));
            return false;
        }
        screen->tableView()->setFocus();
        // Home brings the selection back to the first row, so a repeat of this sequence at the
        // next poll counts its Downs from the same place.
        press(Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            press(Qt::Key_Down);
        press(Qt::Key_Return);
        return ActionSheetView::visibleSheet() != nullptr;
    });
    addStep(QStringLiteral("playing it (\"играть\", Return)"), [this] {
        ActionSheetView *sheet = ActionSheetView::visibleSheet();
        if (!sheet)
            return false;
        screenshot(QStringLiteral("2-action-sheet"));
        // Return goes straight to the sheet's menu, not through press(), so it does not depend on
        // which widget has the focus.
        if (QMenu *menu = sheet->menu())
            QTest::keyClick(menu, Qt::Key_Return);
        say(QStringLiteral("chose \"%1\"").arg(sheet->buttonTitleAtIndex(0)));
        return true;
    });
    addStep(QStringLiteral("the feed track sounding"), [this] {
        PlayerController *player = m_delegate.player();
        if (!player || player->playbackState() != MoviePlayerController::PlaybackStatePlaying ||
            !player->nowPlaying())
            return false;
        const auto item = player->nowPlaying();
        say(QStringLiteral("playing: %1 — %2")
                .arg(item->title().value_or(QString()), item->subtitle().value_or(QString())));
        // The service may already hold reports from before. This count is the baseline that the
        // next step subtracts.
        m_reportsAtStart = reportsAccepted();
        m_playClock.start();
        return true;
    });
    addStep(
        QStringLiteral("play reports accepted by the service"),
        [this] {
            // The first 13 s pass without asking the service, which leaves about 17 s of the
            // step's 30 for repeated questions.
            if (m_playClock.elapsed() < 13000)
                return false;
            const int reports = reportsAccepted();
            // With 4 reports at the start and 6 now, 2 are new. A baseline of -1 (the service
            // could not be asked) is taken as 0, while a -1 now gives a negative number and so
            // another try.
            const int newReports = reports - std::max(0, m_reportsAtStart);
            if (newReports <= 0)
                return false;
            say(QStringLiteral("played %1 s; the service accepted %2 play report(s)")
                    .arg(m_playClock.elapsed() / 1000)
                    .arg(newReports));
            return true;
        },
        30000);
    addStep(QStringLiteral("pause (Space)"), [this] {
        // The focus is moved first so that Space reaches the feed's table and not the widget that
        // last had the keys.
        feed(m_delegate)->tableView()->setFocus();
        press(Qt::Key_Space);
        if (m_delegate.player()->currentPlaybackRate() != 0)
            return false;
        say(QStringLiteral("Space: paused"));
        return true;
    });
    addStep(QStringLiteral("a screenshot of each tab (Ctrl+1 … Ctrl+5)"), [this] {
        screenshotTabs(QStringLiteral("3-"));
        return true;
    });
}

void DemoTour::planSearch() {
    addStep(QStringLiteral("a search for a word of the playing track's title (Ctrl+2, Return)"),
            [this] {
                PlayerController *player = m_delegate.player();
                const std::shared_ptr<Item> playing = player ? player->nowPlaying() : nullptr;
                if (!playing)
                    return false;
                // Picks the longest word of the title; the strict comparison keeps the first among
                // equals. "One More Time" gives "More", since "Time" is no longer than it. An
                // empty title gives no word, and the step keeps waiting.
                QString word;
                for (const QString &piece : playing->title().value_or(QString()).split(
                         QLatin1Char(' '), Qt::SkipEmptyParts))
                    if (piece.size() > word.size())
                        word = piece;
                press(Qt::Key_2, Qt::ControlModifier);
                auto *search = rootOf<SearchViewController>(m_delegate, 1);
                if (!search || !search->searchBar() || word.isEmpty())
                    return false;
                // Kept beyond this step because the saved playlist's title is built from it.
                m_searchWord = word;
                SearchBar *bar = search->searchBar();
                bar->setFocus(Qt::ShortcutFocusReason);
                // Qt Test types only Latin letters: the word goes in as typed text would.
                bar->clear();
                bar->insert(word);
                QTest::keyClick(bar, Qt::Key_Return);
                say(QStringLiteral("searching for \"%1\"").arg(word));
                return true;
            });
    addStep(QStringLiteral("the search's hits filed"), [this] {
        auto *search = rootOf<SearchViewController>(m_delegate, 1);
        static QElapsedTimer settle;
        // The null test is part of the condition, so a missing screen also resets the clock. The
        // 1500 ms let the other groups of hits arrive before they are counted for the message.
        if (!settled(settle, search && !search->best()->empty(), 1500))
            return false;
        const std::shared_ptr<Item> best = search->best()->front();
        say(QStringLiteral(
                "best match \"%1\" (%2); %3 tracks, %4 albums, %5 podcasts, %6 playlists")
                .arg(best->title().value_or(QString()), best->subtitle().value_or(QString()))
                .arg(search->tracks()->size())
                .arg(search->albums()->size())
                .arg(search->podcasts()->size())
                .arg(search->playlists()->size()));
        screenshot(QStringLiteral("9-search"));
        return true;
    });
    addStep(QStringLiteral("the best match chosen and played (\"играть\")"), [this] {
        auto *search = rootOf<SearchViewController>(m_delegate, 1);
        const std::shared_ptr<Item> best = search->best()->front();
        ActionSheetView *sheet = ActionSheetView::visibleSheet();
        // The step takes at least two polls: one without a sheet opens it from the first row and
        // returns false, and a later one finds the sheet and chooses in it.
        if (!sheet) {
            search->tableView()->setFocus();
            // A track opens its sheet when chosen; a list offers itself whole through its detail
            // button.
            if (best->itemType() == Item::Track || best->itemType() == Item::PodcastEpisode)
                search->tableView()->chooseRow(IndexPath{0, 0});
            else
                search->tableView()->tapAccessoryButton(IndexPath{0, 0});
            return false;
        }
        // An id is kept for a track alone. For other items it stays empty, which tells the next
        // step to accept whatever starts playing.
        m_bestId = best->itemType() == Item::Track ? best->itemId().value_or(QString()) : QString();
        // Without a menu to send Return to, the button at index 0 is chosen directly; it is the
        // one whose title is printed below.
        if (QMenu *menu = sheet->menu())
            QTest::keyClick(menu, Qt::Key_Return);
        else
            sheet->dismissWithClickedButtonIndex(0);
        say(QStringLiteral("chose \"%1\" on \"%2\"")
                .arg(sheet->buttonTitleAtIndex(0), best->title().value_or(QString())));
        return true;
    });
    addStep(QStringLiteral("the best match sounding"), [this] {
        PlayerController *player = m_delegate.player();
        const std::shared_ptr<Item> playing = player->nowPlaying();
        if (player->playbackState() != MoviePlayerController::PlaybackStatePlaying || !playing)
            return false;
        // The feed's track may still be the current one, so a chosen track must be recognised by
        // its id before the step passes.
        if (!m_bestId.isEmpty() && playing->itemId() != m_bestId)
            return false;
        // For a list the id becomes known here, from the item that really plays. The like steps
        // look for this id on the service and among the favourites.
        m_bestId = playing->itemId().value_or(QString());
        say(QStringLiteral("playing: %1 — %2")
                .arg(playing->title().value_or(QString()),
                     playing->subtitle().value_or(QString())));
        return true;
    });
}

void DemoTour::planLike() {
    addStep(QStringLiteral("the playing track liked (Ctrl+3, the heart)"), [this] {
        press(Qt::Key_3, Qt::ControlModifier);
        auto *screen = rootOf<PlayerViewController>(m_delegate, 2);
        if (!screen || !screen->likeButton() || !screen->current())
            return false;
        // The demo listener's account comes with liked tracks: one of them has its like taken
        // away first, so the heart is seen to give it.
        if (screen->liked()) {
            // The flag makes the heart be pressed once for taking the like away. Later polls wait
            // for liked() to turn false, and then the press below gives the like anew; without the
            // flag each poll would toggle it again.
            if (!m_tookLikeAway) {
                m_tookLikeAway = true;
                say(QStringLiteral("\"%1\" is liked already: the heart takes the like away first")
                        .arg(screen->current()->title().value_or(QString())));
                screen->likeButton()->trigger();
            }
            return false;
        }
        screen->likeButton()->trigger();
        say(QStringLiteral("heart pressed for \"%1\"")
                .arg(screen->current()->title().value_or(QString())));
        return true;
    });
    addStep(QStringLiteral("the like on the service"), [this] {
        auto *screen = rootOf<PlayerViewController>(m_delegate, 2);
        // The screen's own state is asked first, so no request is made to the service while the
        // like does not even show there.
        if (!screen->liked())
            return false;
        // A failed request gives an empty array at the end of this chain, so the loop finds
        // nothing and the next poll asks again.
        const QJsonArray tracks = debugDocument(QStringLiteral("/debug/likes"))
                                      .toObject()
                                      .value(QStringLiteral("tracks"))
                                      .toArray();
        for (const QJsonValue &track : tracks) {
            // The service sends ids as JSON numbers while m_bestId is text, hence the conversion.
            // toInteger() keeps 64 bits, so large ids are not rounded as they could be through a
            // double.
            if (QString::number(track.toObject().value(QStringLiteral("id")).toInteger()) ==
                m_bestId) {
                say(QStringLiteral("the service lists track %1 among %2 liked tracks")
                        .arg(m_bestId)
                        .arg(tracks.size()));
                screenshot(QStringLiteral("10-player-liked"));
                return true;
            }
        }
        return false;
    });
    addStep(QStringLiteral("the liked track among the favourites (Ctrl+4, F5)"), [this] {
        press(Qt::Key_4, Qt::ControlModifier);
        auto *screen = rootOf<FavoritesViewController>(m_delegate, 3);
        if (!screen)
            return false;
        // F5 is sent to the focused widget, so the table gets the focus first. The step does not
        // wait for the reload; the next one does.
        screen->tableView()->setFocus();
        press(Qt::Key_F5);
        say(QStringLiteral("F5: refreshing the favourites"));
        return true;
    });
    addStep(QStringLiteral("the favourites loaded with the liked track"), [this] {
        auto *screen = rootOf<FavoritesViewController>(m_delegate, 3);
        bool found = false;
        for (const auto &item : *screen->loadedData())
            found = found || item->itemId() == m_bestId;
        static QElapsedTimer settle;
        // The liked track must stay in the list for the default 1000 ms, so the printed count is
        // not taken while rows are still coming in.
        if (!settled(settle, found))
            return false;
        say(QStringLiteral("favourites: %1 tracks, the liked one among them")
                .arg(screen->loadedData()->size()));
        screenshot(QStringLiteral("11-favorites"));
        return true;
    });
}

void DemoTour::planSaveQueue() {
    addStep(QStringLiteral("the queue offered for saving (Ctrl+3, share, \"сохранить плейлист\")"),
            [this] {
                press(Qt::Key_3, Qt::ControlModifier);
                auto *screen = rootOf<PlayerViewController>(m_delegate, 2);
                ActionSheetView *sheet = ActionSheetView::visibleSheet();
                // As with the best match, one poll opens the sheet and a later one chooses its
                // first entry. The step passes when the text entry is then on top of the player
                // tab's stack.
                if (!sheet) {
                    screen->shareButton()->trigger();
                    return false;
                }
                if (QMenu *menu = sheet->menu())
                    QTest::keyClick(menu, Qt::Key_Return);
                else
                    sheet->dismissWithClickedButtonIndex(0);
                return top<TextEditViewController>(m_delegate, 2) != nullptr;
            });
    addStep(QStringLiteral("the playlist's title typed and saved (Ctrl+S)"), [this] {
        auto *entry = top<TextEditViewController>(m_delegate, 2);
        if (!entry || !entry->textView())
            return false;
        // A search for "More" gives "Демо: More". The two checks that follow look for exactly this
        // title, so it must be set before the text is typed.
        m_savedTitle = QStringLiteral("Демо: %1").arg(m_searchWord);
        m_queueLength = int(m_delegate.player()->playlist().size());
        screenshot(QStringLiteral("12-text-entry"));
        entry->textView()->setFocus();
        // Put in as text because Qt Test's key clicks cannot type the Cyrillic letters.
        entry->textView()->insert(m_savedTitle);
        QTest::keyClick(entry->textView(), Qt::Key_S, Qt::ControlModifier);
        // If the entry is still open after Ctrl+S, its first right bar button saves instead. The
        // pointer comparison comes first, so entry is used again just while it is still the top
        // screen.
        if (top<TextEditViewController>(m_delegate, 2) == entry &&
            !entry->rightBarButtonItems().isEmpty())
            entry->rightBarButtonItems().front()->trigger();
        say(QStringLiteral("saving the queue of %1 tracks as \"%2\"")
                .arg(m_queueLength)
                .arg(m_savedTitle));
        return true;
    });
    addStep(QStringLiteral("the saved playlist on the service"), [this] {
        const QJsonArray playlists = debugDocument(QStringLiteral("/debug/playlists"))
                                         .toObject()
                                         .value(QStringLiteral("playlists"))
                                         .toArray();
        for (const QJsonValue &playlist : playlists) {
            const QJsonObject object = playlist.toObject();
            // The title alone decides; the number of tracks the service holds goes into the
            // message.
            if (object.value(QStringLiteral("title")).toString() == m_savedTitle) {
                say(QStringLiteral("the service holds \"%1\" with %2 tracks")
                        .arg(m_savedTitle)
                        .arg(object.value(QStringLiteral("trackIds")).toArray().size()));
                return true;
            }
        }
        return false;
    });
    addStep(QStringLiteral("the saved playlist on the playlists tab (Ctrl+5, F5)"), [this] {
        press(Qt::Key_5, Qt::ControlModifier);
        auto *screen = rootOf<PlaylistsViewController>(m_delegate, 4);
        if (!screen)
            return false;
        screen->tableView()->setFocus();
        press(Qt::Key_F5);
        return true;
    });
    addStep(QStringLiteral("the playlists loaded with the saved one"), [this] {
        auto *screen = rootOf<PlaylistsViewController>(m_delegate, 4);
        bool found = false;
        // An item without a title compares unequal to any string, so it needs no test of its own.
        for (const auto &item : *screen->loadedData())
            found = found || item->title() == m_savedTitle;
        static QElapsedTimer settle;
        if (!settled(settle, found))
            return false;
        say(QStringLiteral("playlists: %1, \"%2\" among them")
                .arg(screen->loadedData()->size())
                .arg(m_savedTitle));
        screenshot(QStringLiteral("13-playlists"));
        return true;
    });
    addStep(QStringLiteral("a screenshot of each tab with its content (Ctrl+1 … Ctrl+5)"), [this] {
        screenshotTabs(QStringLiteral("14-"));
        return true;
    });
}

void DemoTour::screenshotTabs(const QString &prefix) {
    // In tab order: entry i names the picture taken after Ctrl+(i+1). A change to the tabs has to
    // be made here and in the loop's count together.
    static const char *names[] = {"tab-feed", "tab-search", "tab-player", "tab-favorites",
                                  "tab-playlists"};
    for (int i = 0; i < 5; ++i) {
        // Qt's digit keys have consecutive codes, so i = 4 gives Key_5.
        press(Qt::Key_1 + i, Qt::ControlModifier);
        // Handles the pending events, so the new tab can be laid out and painted before its
        // picture is taken.
        QApplication::processEvents();
        screenshot(prefix + QString::fromLatin1(names[i]));
    }
    // Leaves the first tab in front, whichever tab was shown before.
    press(Qt::Key_1, Qt::ControlModifier);
}

// Gives the "result" member of a reply, or a null value when the address is malformed or the
// request fails. Callers chain toObject() and toArray(), which turn such values into empty ones,
// so a failure reads as "not found yet". The fetch returns the reply itself, so the polling step
// lasts as long as the request.
QJsonValue DemoTour::debugDocument(const QString &path) {
    const QString base = QString::fromUtf8(c_velmor_get_setting(C_VELMOR_API_BASE));
    std::optional<Url> address = Url::fromString(base + path);
    std::optional<QByteArray> reply = address ? UrlFetch::contentsOfUrl(*address) : std::nullopt;
    if (!reply)
        return QJsonValue();
    return QJsonDocument::fromJson(*reply).object().value(QStringLiteral("result"));
}

int DemoTour::reportsAccepted() {
    const QString base = QString::fromUtf8(c_velmor_get_setting(C_VELMOR_API_BASE));
    std::optional<Url> address = Url::fromString(base + QStringLiteral("/debug/reports"));
    // -1 means the service could not be asked, which the caller must tell apart from 0 reports. A
    // reply that is not valid JSON counts as 0.
    if (!address)
        return -1;
    std::optional<QByteArray> reply = UrlFetch::contentsOfUrl(*address);
    if (!reply)
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(*reply);
    return int(document.object().value(QStringLiteral("result")).toArray().size());
}

} // namespace velmor
