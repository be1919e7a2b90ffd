// The browse screens in the real window against the stand-in service, with a scripted player
// engine: rows by item kind, filtering, the load and refresh rules, the action sheet's choices,
// the keyboard, and quitting while work is under way.
#include "LoggedLines.h"
#include "ScriptedEngineApp.h"
#include "app/MainWindow.h"
#include "model/AccountId.h"
#include "model/Item.h"
#include "model/Lyrics.h"
#include "playback/PlayerController.h"
#include "screens/actions/ActionSheet.h"
#include "screens/browse/FavoritesViewController.h"
#include "screens/browse/PlaylistsViewController.h"
#include "screens/browse/TrackListViewController.h"
#include "screens/player/LyricsPane.h"
#include "screens/player/PlayerViewController.h"
#include "screens/player/UndoNotice.h"
#include "screens/search/SearchViewController.h"
#include "screens/search/SearchViewControllerDetail.h"

#include "ui/ActionSheetView.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ListStateView.h"
#include "ui/RefreshControl.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TimeText.h"
#include <QListWidget>
#include <QPlainTextEdit>

#include <QPushButton>
#include <QStatusBar>

#include "cVelmorMusic.h"
#include "cVelmorSettings.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::test;

namespace {

class ListScreens : public ScriptedEngineApp {
  public:
    // The order matters: leftover rules go before the launch, since its first load would meet
    // them, and the feed can be looked up only once the application exists. The window is made
    // active because Qt reports an application-wide focus widget only for an active window. If the
    // final assertion fails, gtest skips the test body but still runs TearDown.
    void SetUp() override {
        clearFaults();
        launch();
        QApplication::setActiveWindow(app->window());
        feed = feedOf(*app);
        // The launch's own first load, with a token stored, runs to its end before each test.
        ASSERT_TRUE(loaded(feed));
    }
    // Rules go first, so that none is in force while the base class tears down, nor left for
    // whichever test runs next.
    void TearDown() override {
        clearFaults();
        ScriptedEngineApp::TearDown();
    }

    // Waits for a load to deliver and then for its last item.
    static bool loaded(ListViewController *screen, int timeoutMs = 10000) {
        // Returns false only when no item came within timeoutMs. Callers that want a fresh load
        // start it first: reloadData empties loadedData at once, so items of the load before
        // cannot satisfy this wait.
        if (!waitFor([&] { return !screen->loadedData()->empty(); }, timeoutMs))
            return false;
        // The list counts as complete when two polls in a row, 150 ms apart or more, see the same
        // size above zero. With sizes 3, 12, 12 the first poll stores 3, the second stores 12 and
        // the third ends the wait. The first poll can never end it, because count starts at 0. The
        // result of this second wait is not used, so a true return promises items, not a proven
        // end of the load.
        size_t count = 0;
        waitFor([&] {
            const bool still = screen->loadedData()->size() == count && count > 0;
            count = screen->loadedData()->size();
            settle(150);
            return still;
        });
        return true;
    }
    // Gives the first row of that kind in the shown list, so an active filter shifts the answer,
    // or -1 when there is none. Callers that go on to index with it should assert that it is not
    // negative.
    int rowOf(int itemType) const {
        for (size_t i = 0; i < feed->data()->size(); ++i)
            if ((*feed->data())[i]->itemType() == itemType)
                return int(i);
        return -1;
    }
    // The 30 ms let queued events run before the caller looks. That is short beside the delays of
    // 700 ms and more that the tests give to requests, so a state checked right after a press is
    // still the state in mid-load.
    void press(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(target, key, modifiers);
        settle(30);
    }

    // Borrowed from the application and gone once it quits. A test that restarts must call feedOf
    // on the new application before touching this again.
    FeedViewController *feed = nullptr;
};

// Checks the order of the feed, then takes one playlist row and one track row through their taps.
// Each sheet is cancelled and the opened track list popped, so that the next step starts from the
// plain feed.
TEST_F(ListScreens, FeedShowsPlaylistsFirstAndEachKindOfRowActsAsItShould) {
    feed->reloadData();
    ASSERT_TRUE(loaded(feed));
    const auto &items = *feed->loadedData();
    // Finds where the playlists end and requires that none follows: playlist, playlist, track
    // passes, while playlist, track, playlist fails. A feed without tracks would pass here too,
    // which is why the row of a track is asserted further down.
    const auto firstTrack = std::find_if(items.begin(), items.end(),
                                         [](auto &i) { return i->itemType() != Item::Playlist; });
    EXPECT_TRUE(std::all_of(firstTrack, items.end(), [](auto &i) {
        return i->itemType() != Item::Playlist;
    })) << "playlists come first, then tracks";
    saveScreenshot(app->window(), QStringLiteral("feed"));

    const int playlistRow = rowOf(Item::Playlist);
    const int trackRow = rowOf(Item::Track);
    ASSERT_GE(playlistRow, 0);
    ASSERT_GE(trackRow, 0);
    TableView *table = feed->tableView();
    // Brings the row on screen and lets the table lay itself out before its cell is asked for,
    // since the row may lie below the visible part.
    table->scrollTo(table->model()->index(playlistRow, 0));
    settle(50);
    TableViewCell *playlistCell = table->cellForRowAtIndexPath({0, playlistRow});
    ASSERT_NE(playlistCell, nullptr);
    EXPECT_EQ(playlistCell->accessoryType(), TableViewCell::AccessoryDetailDisclosureButton);
    EXPECT_EQ(playlistCell->reuseIdentifier(), QStringLiteral("dir"));

    // The detail button: the action sheet for the whole playlist; the row itself opens its tracks.
    table->tapAccessoryButton({0, playlistRow});
    ActionSheetView *sheet = ActionSheetView::visibleSheet();
    ASSERT_NE(sheet, nullptr);
    // The visible sheet is handed out as the general sheet type, and the cast is unchecked. It
    // relies on the feed opening an ActionSheet here, so another kind of sheet would make this
    // undefined rather than a failed expectation.
    EXPECT_TRUE(static_cast<ActionSheet *>(sheet)->isDir());
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex());
    table->chooseRow({0, playlistRow});
    auto *trackList = qobject_cast<TrackListViewController *>(tabAt(*app, 0)->topViewController());
    ASSERT_NE(trackList, nullptr);
    EXPECT_EQ(trackList->title(), (*feed->data())[playlistRow]->title().value_or(QString()));
    ASSERT_TRUE(loaded(trackList));
    saveScreenshot(app->window(), QStringLiteral("track-list"));
    // Puts the feed back on top. The table pointer taken earlier stays usable because the feed
    // remained in the tab's stack underneath the track list.
    tabAt(*app, 0)->popViewControllerAnimated(false);

    table->scrollTo(table->model()->index(trackRow, 0));
    settle(50);
    TableViewCell *trackCell = table->cellForRowAtIndexPath({0, trackRow});
    ASSERT_NE(trackCell, nullptr);
    EXPECT_EQ(trackCell->accessoryType(), TableViewCell::AccessoryNone);
    table->chooseRow({0, trackRow});
    sheet = ActionSheetView::visibleSheet();
    ASSERT_NE(sheet, nullptr) << "a track row opens the action sheet for the track";
    EXPECT_FALSE(static_cast<ActionSheet *>(sheet)->isDir());
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex());
    EXPECT_FALSE(table->indexPathForSelectedRow()) << "the row is deselected";
}

// Both lists that hold playlists open a chosen one as its track list, which acts through the
// application's own player: a track chosen there is queued where the other tabs see it.
TEST_F(ListScreens, APlaylistChosenOnTheFeedOrThePlaylistsTabOpensItsTracksForTheSamePlayer) {
    // Tab 0 is the feed and tab 4 the playlists. Both go through the same steps, and the trace
    // names the tab in a failure message.
    for (const int tab : {0, 4}) {
        SCOPED_TRACE(tab == 0 ? "feed" : "playlists");
        app->window()->rootViewController()->setSelectedIndex(tab);
        auto *list = qobject_cast<ListViewController *>(tabAt(*app, tab)->topViewController());
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(loaded(list));
        const auto &rows = *list->data();
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [](auto &i) { return i->itemType() == Item::Playlist; });
        ASSERT_NE(found, rows.end());
        // Holds a share of the item, so the later comparison does not depend on the list it came
        // from. Comparing shared pointers asks for the very same object, not for another item with
        // an equal id.
        const std::shared_ptr<Item> chosen = *found;
        list->tableView()->chooseRow({0, int(found - rows.begin())});

        auto *trackList =
            qobject_cast<TrackListViewController *>(tabAt(*app, tab)->topViewController());
        ASSERT_NE(trackList, nullptr) << "the row opens the playlist's tracks";
        EXPECT_EQ(trackList->parentItem(), chosen);
        ASSERT_TRUE(loaded(trackList));
        const std::shared_ptr<Item> first = trackList->data()->front();
        // Empties the player so that a size of 1 below can only mean the track just chosen.
        // Without it the second pass would still hold the track queued by the first and count 2.
        app->player()->clear();
        trackList->tableView()->chooseRow({0, 0});
        ActionSheetView *sheet = ActionSheetView::visibleSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->dismissWithClickedButtonIndex(2); // "добавить в плэйлист"
        ASSERT_EQ(app->player()->playlist().size(), 1u);
        EXPECT_EQ(app->player()->playlist().front(), first);
        tabAt(*app, tab)->popViewControllerAnimated(false);
    }
}

TEST_F(ListScreens,
       FilteringFoldsCyrillicCaseOnTitleAndSubtitleAndAnEmptyFilterShowsTheLoadedList) {
    feed->reloadData();
    ASSERT_TRUE(loaded(feed));
    // An upper-case word of a Cyrillic title, and a word found only in some subtitle.
    QString titleWord, subtitleWord;
    // Takes the words from the live data, so the test names no title of the catalogue. For a
    // Cyrillic title the first word is used in upper case. For a subtitle the last word is used in
    // lower case, and only if the same item's title lacks it, so that this item can match by its
    // subtitle alone.
    for (const auto &item : *feed->loadedData()) {
        const QString title = item->title().value_or(QString());
        if (titleWord.isEmpty() && title.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]"))))
            titleWord = title.section(QLatin1Char(' '), 0, 0).toUpper();
        const QString subtitle = item->subtitle().value_or(QString());
        const QString word = subtitle.section(QLatin1Char(' '), -1).toLower();
        if (subtitleWord.isEmpty() && !word.isEmpty() && !title.contains(word, Qt::CaseInsensitive))
            subtitleWord = word;
    }
    ASSERT_FALSE(titleWord.isEmpty());
    ASSERT_FALSE(subtitleWord.isEmpty());
    for (const QString &text : {titleWord, subtitleWord}) {
        feed->searchBar()->setText(text);
        // Works out the answer separately with Qt's case-insensitive search, which also folds
        // Cyrillic letters. The vectors are compared in order, so the filter must keep the loaded
        // order as well as the right items. Nothing waits in between: the filter has to act within
        // setText.
        std::vector<std::shared_ptr<Item>> expected;
        for (const auto &item : *feed->loadedData())
            if (item->title().value_or(QString()).contains(text, Qt::CaseInsensitive) ||
                item->subtitle().value_or(QString()).contains(text, Qt::CaseInsensitive))
                expected.push_back(item);
        EXPECT_FALSE(expected.empty()) << text.toStdString();
        EXPECT_EQ(*feed->data(), expected) << text.toStdString();
        EXPECT_EQ(feed->tableView()->numberOfRows(), int(expected.size()));
    }
    feed->searchBar()->setText(QString());
    // Compares the two pointers, so a copy with the same items would fail. An empty filter must
    // hand out the loaded list itself.
    EXPECT_EQ(feed->data(), feed->loadedData()) << "no filter: the very loaded list";
}

// The filter field's clear button, named for screen readers, shows only while there is text, and
// a click on it empties the field and the filter with it.
TEST_F(ListScreens, TheFilterFieldsClearButtonShowsWhileThereIsTextAndClearsTheFilter) {
    SearchBar *bar = feed->searchBar();
    QToolButton *clear = nullptr;
    // The button is found by its accessible name, so changing the label breaks the lookup here as
    // well as what a screen reader says.
    for (QToolButton *button : bar->findChildren<QToolButton *>())
        if (button->accessibleName() == QStringLiteral("Очистить поиск"))
            clear = button;
    ASSERT_TRUE(clear);
    // isVisibleTo asks whether the button would show if the bar did, which keeps the answer
    // independent of whether the window itself is on screen.
    EXPECT_FALSE(clear->isVisibleTo(bar)) << "nothing to clear";
    bar->setFocus();
    QTest::keyClicks(bar, QStringLiteral("no title has this"));
    ASSERT_TRUE(feed->data()->empty());
    EXPECT_TRUE(clear->isVisibleTo(bar));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(bar->text().isEmpty());
    EXPECT_EQ(feed->data(), feed->loadedData()) << "the filter went with the text";
    EXPECT_FALSE(clear->isVisibleTo(bar));
}

TEST_F(ListScreens, ItemsArrivingUnderAFilterShowExactlyWhatFilteringEverythingGives) {
    // The filter is set before the load, so the items pass through it as they arrive and not in
    // one sweep afterwards.
    feed->searchBar()->setText(QStringLiteral("а"));
    feed->reloadData();
    ASSERT_TRUE(loaded(feed));
    std::vector<std::shared_ptr<Item>> expected;
    for (const auto &item : *feed->loadedData())
        if (feed->itemMatches(*item, QStringLiteral("а")))
            expected.push_back(item);
    EXPECT_EQ(*feed->data(), expected);
    EXPECT_EQ(feed->tableView()->numberOfRows(), int(expected.size()));
}

TEST_F(ListScreens, APullDownShowsOnlyTheRefreshControlAndAnyOtherLoadOnlyTheSpinner) {
    // The rule has no count of uses, so it holds both loads of this test, the one from F5 and the
    // one from reloadData, for 800 ms each.
    addFault("*feed=latency:ms=800");
    feed->tableView()->setFocus();
    press(feed->tableView(), Qt::Key_F5);
    EXPECT_TRUE(feed->refreshControl()->isRefreshing());
    EXPECT_FALSE(feed->spinner()->isAnimating());
    // Waits for the first item instead of calling loaded, because the refresh control has to stop
    // when the first row comes and not when the list is complete.
    ASSERT_TRUE(waitFor([&] { return !feed->loadedData()->empty(); }));
    EXPECT_FALSE(feed->refreshControl()->isRefreshing()) << "the first item ends the pull-down";

    // The same load started by code and not by the listener: now the spinner turns and the refresh
    // control stays still.
    feed->reloadData();
    EXPECT_TRUE(feed->spinner()->isAnimating());
    EXPECT_FALSE(feed->refreshControl()->isRefreshing());
    EXPECT_TRUE(feed->loadedData()->empty()) << "a new load empties the list at once";
    ASSERT_TRUE(waitFor([&] { return !feed->loadedData()->empty(); }));
    EXPECT_FALSE(feed->spinner()->isAnimating());
}

// F5 keeps the rows on screen while the service takes its time, instead of an empty list under
// the busy mark; the new rows take their place as they come.
TEST_F(ListScreens, F5KeepsTheRowsOnScreenUntilTheNewOnesArrive) {
    const int shown = feed->tableView()->model()->rowCount();
    // Makes sure there are enough rows on screen for their staying to mean something. An empty or
    // nearly empty list would let the later comparisons pass too easily.
    ASSERT_GT(shown, 3);
    addFault("*feed=latency:ms=800");
    feed->tableView()->setFocus();
    press(feed->tableView(), Qt::Key_F5);
    ASSERT_TRUE(feed->refreshControl()->isRefreshing());
    // During a refresh the two lists part even without a filter: loadedData is the new, still
    // empty list, while data goes on holding the old rows for the table.
    EXPECT_TRUE(feed->loadedData()->empty()) << "the load starts afresh";
    // About 330 ms have passed since the key press, well inside the 800 ms delay, so what follows
    // looks at the middle of the load.
    settle(300);
    EXPECT_EQ(feed->tableView()->model()->rowCount(), shown) << "the rows stay while it runs";
    EXPECT_EQ(int(feed->data()->size()), shown);
    EXPECT_FALSE(feed->stateView()->isShowing());
    ASSERT_TRUE(loaded(feed));
    EXPECT_EQ(feed->data(), feed->loadedData()) << "the new rows are shown, not a copy";
    EXPECT_EQ(feed->tableView()->model()->rowCount(), shown);
}

// A start with a stored sign-in gives the keys to the shown tab's list, where Space plays and
// the arrows move, not to the side bar's first tab.
TEST_F(ListScreens, AStartSignedInPutsTheKeysInTheShownTabsList) {
    // Asks the window and not the application, so the answer is the widget the window gives its
    // keys to, whether or not it is active at that moment. The test does nothing first, since a
    // key press or a focus call would hide what the launch itself chose.
    EXPECT_EQ(app->window()->focusWidget(), feed->tableView())
        << (app->window()->focusWidget() ? app->window()->focusWidget()->metaObject()->className()
                                         : "nothing");
}

// A load that fails stops its spinner and its pull-down and says, in the list's place and to a
// screen reader, what failed and that F5 retries; F5 then loads the rows and the state goes.
// (It used to keep the spinner turning, as if still loading.)
TEST_F(ListScreens, AFailedLoadStopsTheSpinnerAndSaysWhyAndF5Retries) {
    struct Case {
        const char *fault; // a rule of the service, or "" for no service at all
        const char *reason;
    };
    // Three kinds of failure are told apart. A status of 500 and an unreadable body both count as
    // a reply that could not be read, a well-formed error is a refusal, and an address where
    // nothing answers is a lost connection. The single use of each rule leaves the retry free to
    // succeed.
    const Case cases[] = {
        {"*feed=http500:times=1", "Сервис прислал ответ, который не удалось прочесть."},
        {"*feed=malformed:times=1", "Сервис прислал ответ, который не удалось прочесть."},
        {"*feed=error:name=internal,message=down,times=1", "Сервис отказал в запросе."},
        {"", "Нет связи с сервисом."},
    };
    // The service address is a setting that outlives the case that changes it, so it is kept here
    // and put back before each retry.
    const std::string base = sharedService().setting("VELMOR_API_BASE");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        if (*c.fault)
            addFault(c.fault);
        else
            c_velmor_set_setting(C_VELMOR_API_BASE, "https://127.0.0.1:9"); // nothing listens
        feed->tableView()->setFocus();
        QTest::keyClick(feed->tableView(), Qt::Key_F5);
        ASSERT_TRUE(waitFor([&] { return feed->stateView()->isShowing(); }));
        if (*c.fault) {
            // The count falls to 0 once the rule's single use is spent, which ties the failure to
            // the request made by this F5.
            EXPECT_EQ(faultRulesInForce(), 0) << "the failure is this request's";
        }
        EXPECT_TRUE(feed->loadedData()->empty());
        EXPECT_FALSE(feed->spinner()->isAnimating());
        EXPECT_FALSE(feed->refreshControl()->isRefreshing());
        EXPECT_EQ(feed->stateView()->headline(), QStringLiteral("Не удалось загрузить"));
        EXPECT_EQ(feed->stateView()->detail(),
                  QString::fromUtf8(c.reason) + QStringLiteral(" F5 — попробовать снова."));
        EXPECT_EQ(feed->stateView()->accessibleName(), QStringLiteral("Не удалось загрузить"));
        EXPECT_TRUE(
            feed->tableView()->accessibleDescription().contains(QString::fromUtf8(c.reason)))
            << "the list itself tells a screen reader why it is empty";
        // Both kinds of fault are undone whichever was set, before F5 is pressed again. Otherwise
        // the retry of the last case would go to the dead address once more.
        c_velmor_set_setting(C_VELMOR_API_BASE, base.c_str());
        clearFaults();
        QTest::keyClick(feed->tableView(), Qt::Key_F5);
        ASSERT_TRUE(loaded(feed));
        // Success has to take away the visible state and also the description on the table, or a
        // screen reader would go on reading a failure over a full list.
        EXPECT_FALSE(feed->stateView()->isShowing());
        EXPECT_TRUE(feed->tableView()->accessibleDescription().isEmpty());
    }
}

// A load that brings nothing says so in the screen's words: an empty playlist's track list, and a
// filter that hides every loaded row.
TEST_F(ListScreens, ALoadWithNothingShowsTheEmptyStateAndAFilterWithNoMatchSaysSo) {
    const QByteArray token = UserDefaults::standard().token()->toUtf8();
    // The id is needed to create the playlist on the service, and 0 means that it could not be
    // had.
    const int uid = c_velmor_music_get_uid(token.constData());
    ASSERT_NE(uid, 0);
    playlist_t *created =
        c_velmor_music_create_playlist(token.constData(), uid, "Пустой", nullptr, nullptr);
    ASSERT_NE(created, nullptr);
    auto empty = Item::withPlaylist(created, QString::fromUtf8(token));
    // The C playlist belongs to the test and is freed as soon as the item is built, while the item
    // is used to the end of the track list's load. The item must therefore not lean on the
    // structure.
    c_velmor_music_playlist_free(created);
    auto *trackList = new TrackListViewController(empty, *app);
    tabAt(*app, 0)->pushViewController(trackList, false);
    // Waits for the state view, because loaded waits for an item and would run into its timeout on
    // a list that stays empty.
    ASSERT_TRUE(waitFor([&] { return trackList->stateView()->isShowing(); }));
    EXPECT_EQ(trackList->stateView()->headline(), QStringLiteral("В плейлисте нет треков"));
    EXPECT_FALSE(trackList->spinner()->isAnimating());
    tabAt(*app, 0)->popViewControllerAnimated(false);

    // The feed has rows here, so the words must differ from those of an empty load. Clearing the
    // filter brings the rows back without a new load.
    feed->searchBar()->setText(QStringLiteral("такого названия нет ни у кого"));
    EXPECT_TRUE(feed->data()->empty());
    EXPECT_EQ(feed->stateView()->headline(), QStringLiteral("Ничего не найдено"));
    feed->searchBar()->setText(QString());
    EXPECT_FALSE(feed->stateView()->isShowing());
    EXPECT_FALSE(feed->data()->empty());
}

// The playlists tab turns its spinner in the empty list from the moment a load starts, the fetch
// of the account id included, until the first playlist arrives; the stand-in holds the request,
// so the tab is seen mid-load. (The tab had no spinner: its first load showed an empty list with
// nothing on it.)
TEST_F(ListScreens, ThePlaylistsTabShowsItsSpinnerUntilItsPlaylistsArrive) {
    auto *playlists =
        qobject_cast<PlaylistsViewController *>(tabAt(*app, 4)->viewControllers().front());
    ASSERT_NE(playlists, nullptr);
    const int uid = AccountId::stored();
    ASSERT_NE(uid, 0);
    struct Case {
        const char *what;
        const char *held; // the request the stand-in holds
        bool uidStored;
    };
    // The order counts. The first case finds a tab that has not been shown and lets Ctrl+5 build
    // it and start its load. The second finds the view built and starts the load by hand.
    for (const Case &c : {Case{"the first showing", "*/playlists/list", true},
                          Case{"a load that fetches the account id", "*/account/status", false}}) {
        SCOPED_TRACE(c.what);
        // Without a stored id the load has to ask for the account status first, and that is the
        // request held in this case. The last check of the loop shows that the id was fetched and
        // stored again.
        if (!c.uidStored)
            UserDefaults::standard().removeObjectForKey(QStringLiteral("uid"));
        addFault(std::string(c.held) + "=latency:ms=1500,times=1");
        if (!playlists->isViewLoaded())
            press(app->window(), Qt::Key_5, Qt::ControlModifier);
        else
            playlists->reloadData();
        ActivityIndicatorView *spinner = playlists->spinner();
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_TRUE(spinner->isVisible());
        // Compares the spinner's centre with that of the list's visible area. The length is the
        // sum of both offsets, so one pixel off in each direction gives 2 and passes, which leaves
        // room for rounding at odd sizes.
        const QPoint offCentre =
            spinner->geometry().center() - playlists->tableView()->viewport()->rect().center();
        EXPECT_LE(offCentre.manhattanLength(), 2) << "in the middle of the list, as laid out";
        EXPECT_TRUE(playlists->data()->empty());
        EXPECT_FALSE(playlists->stateView()->isShowing());
        if (c.uidStored)
            saveScreenshot(app->window(), QStringLiteral("playlists-loading"));
        ASSERT_TRUE(waitFor([&] { return !playlists->loadedData()->empty(); }, 10000));
        EXPECT_EQ(faultRulesInForce(), 0) << "the held request was made";
        EXPECT_FALSE(spinner->isAnimating());
        EXPECT_EQ(AccountId::stored(), uid);
    }
}

// A like or an unlike made away from the Player tab (Ctrl+L on the feed) reaches the liked list
// once the service took it: the Player tab's heart shows it when the tab comes up, while the
// request is still held at the stand-in and after it finished, and the favourites' rows follow.
// (The heart fell back to what the list held before the press.)
TEST_F(ListScreens, ALikeMadeOnAnotherTabShowsOnThePlayersHeartAndInTheFavourites) {
    Service &service = sharedService();
    auto likedOnService = [&service](const QString &id) {
        JsonDoc document = parseJson(service.get(service.base() + "/debug/likes").body);
        const cJSON *tracks = at(document.get(), "result.tracks");
        for (int i = 0; i < cJSON_GetArraySize(tracks); ++i)
            if (numberAt(cJSON_GetArrayItem(tracks, i), "id") == id.toInt())
                return true;
        return false;
    };
    std::shared_ptr<Item> track;
    // Takes the first track that is not liked yet. The check for a track already found comes
    // first, so the service is not asked again for the rest of the feed.
    for (const auto &item : *feed->loadedData())
        if (!track && item->itemType() == Item::Track && !likedOnService(*item->itemId()))
            track = item;
    ASSERT_TRUE(track) << "a track of the feed the listener has not liked";
    const QString id = *track->itemId();
    startPlaying(track);
    auto *playerTab =
        qobject_cast<PlayerViewController *>(tabAt(*app, 2)->viewControllers().front());
    auto *favourites =
        qobject_cast<FavoritesViewController *>(tabAt(*app, 3)->viewControllers().front());
    ASSERT_TRUE(playerTab && favourites);
    // Lets the favourites' own work finish first. A load still under way could change their rows
    // later and blur which change came from the key press.
    ASSERT_TRUE(waitFor([&] { return favourites->syncData().operationCount() == 0; }));
    // Reads the favourites' list afresh on each call, since the rows change between polls.
    auto favouritesShow = [&] {
        const auto &rows = *favourites->data();
        return std::any_of(rows.begin(), rows.end(), [&](auto &i) { return i->itemId() == id; });
    };
    ASSERT_FALSE(favouritesShow());

    struct Case {
        const char *press;
        bool liked;
        const char *heart;
    };
    // The unlike must follow the like: it needs a liked track to act on, and it leaves the
    // service's likes as they were before the test.
    for (const Case &c : {Case{"like", true, "heart_fill"}, Case{"unlike", false, "heart"}}) {
        SCOPED_TRACE(c.press);
        press(app->window(), Qt::Key_1, Qt::ControlModifier);
        // Holds the request for 800 ms, while the two key presses after it take about 60 ms. The
        // first look at the heart therefore comes before the service has answered.
        addFault("*/likes/tracks/*=latency:ms=800,times=1");
        press(app->window(), Qt::Key_L, Qt::ControlModifier);
        press(app->window(), Qt::Key_3, Qt::ControlModifier);
        EXPECT_EQ(playerTab->likeImageName().toStdString(), c.heart)
            << "while the service is asked";
        // The service is checked first and the favourites second, because the list follows only
        // once the request has been taken.
        ASSERT_TRUE(waitFor([&] { return likedOnService(id) == c.liked; }, 10000));
        EXPECT_TRUE(waitFor([&] { return favouritesShow() == c.liked; }));
        EXPECT_EQ(favourites->tableView()->numberOfRows(), int(favourites->data()->size()))
            << "the favourites' rows are counted again";
        // Leaves the Player tab and returns, so that the heart is set anew as the tab comes up and
        // does not just keep the picture from the key press.
        press(app->window(), Qt::Key_1, Qt::ControlModifier);
        press(app->window(), Qt::Key_3, Qt::ControlModifier);
        EXPECT_EQ(playerTab->likeImageName().toStdString(), c.heart) << "read from the liked list";
        EXPECT_EQ(playerTab->liked(), c.liked);
    }
}

// The next start restores the queue before the favourites arrive: the Player tab, shown first,
// reads its heart from a list still empty, and turns it when the load has filled the list.
TEST_F(ListScreens, TheRestoredTracksHeartTurnsLikedWhenTheFavouritesArriveAfterARestart) {
    std::shared_ptr<Item> track;
    for (const auto &item : *feed->loadedData())
        if (!track && item->itemType() == Item::Track &&
            !app->likedTracks().contains(*item->itemId()))
            track = item;
    ASSERT_TRUE(track) << "a track of the feed the listener has not liked";
    const QString id = *track->itemId();
    startPlaying(track);
    // Looked up on each call, because the restart in the middle of the test replaces the
    // application and its screens.
    auto playerTab = [&] {
        return qobject_cast<PlayerViewController *>(tabAt(*app, 2)->viewControllers().front());
    };
    press(app->window(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return app->likedTracks().contains(id); }, 10000));
    app->applicationWillTerminate();
    app.reset();
    settle(50);

    // Added only after the old application is gone, so that the rule's single use falls on the
    // favourites' request of the new start.
    addFault("*/likes/tracks=latency:ms=1500,times=1");
    start();
    QApplication::setActiveWindow(app->window());
    ASSERT_TRUE(waitFor([&] {
        return player->nowPlaying() && player->nowPlaying()->itemId() == id;
    })) << "the liked track comes back as the current one";
    press(app->window(), Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(playerTab());
    // Proves that the check of the empty heart really happens before the favourites arrive. Should
    // the delay ever be too short, the test stops here and does not pass by luck.
    ASSERT_FALSE(app->likedTracks().contains(id)) << "the favourites are still on their way";
    EXPECT_EQ(playerTab()->likeImageName().toStdString(), "heart");
    ASSERT_TRUE(waitFor([&] { return app->likedTracks().contains(id); }, 10000));
    EXPECT_TRUE(waitFor([&] {
        return playerTab()->likeImageName() == QLatin1String("heart_fill");
    })) << "the heart follows the favourites' load";
    EXPECT_TRUE(playerTab()->liked());

    // Other tests look for tracks the listener has not liked.
    press(app->window(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !app->likedTracks().contains(id); }, 10000));
}

// The queue X (playing), Y and a playlist of tracks A, B, C, …
class ActionSheetChoices : public ListScreens {
  public:
    void SetUp() override {
        ListScreens::SetUp();
        feed->reloadData();
        ASSERT_TRUE(loaded(feed));
        std::vector<std::shared_ptr<Item>> tracks;
        for (const auto &item : *feed->loadedData()) {
            if (item->itemType() == Item::Playlist && !playlist)
                playlist = item;
            if (item->itemType() == Item::Track)
                tracks.push_back(item);
        }
        ASSERT_TRUE(playlist);
        ASSERT_GE(tracks.size(), 2u);
        x = tracks[0];
        y = tracks[1];
        // Y goes in first and X is then put on top and played, which gives the order X, Y with X
        // playing. The final assertion guards that order, because the tests build their expected
        // queues on it.
        player->addToLast(y);
        bool started = false;
        player->addToTopAndPlay(x, [&] { started = true; });
        ASSERT_TRUE(waitFor([&] { return started; }));
        ASSERT_EQ(player->playlist(), (std::vector<std::shared_ptr<Item>>{x, y}));
    }
    // The playlist's tracks as the service lists them.
    std::vector<QString> playlistTrackIds() const {
        // Sends a request of its own with the stored sign-in, so the expected order comes from the
        // service's reply and not from the application's reading of it.
        Service &service = sharedService();
        Service::Request request;
        request.url = service.base() + "/users/" + std::to_string(playlist->uid()) + "/playlists/" +
                      std::to_string(playlist->kind());
        request.headers.push_back("Authorization: OAuth " +
                                  UserDefaults::standard().token()->toStdString());
        JsonDoc reply = parseJson(service.send(request).body);
        std::vector<QString> ids;
        const cJSON *tracks = at(reply.get(), "result.tracks");
        for (int i = 0; i < cJSON_GetArraySize(tracks); ++i)
            ids.push_back(
                QString::fromStdString(textAt(cJSON_GetArrayItem(tracks, i), "track.id")));
        return ids;
    }
    // An item without an id becomes an empty string, so it still takes its place in the order and
    // in the count.
    std::vector<QString> queueIds() const {
        std::vector<QString> ids;
        for (const auto &item : app->player()->playlist())
            ids.push_back(item->itemId().value_or(QString()));
        return ids;
    }
    // Opens the sheet and presses the button with that index at once, with no event handling in
    // between. A change seen right after this call was made within the press itself; what depends
    // on a reply has to be waited for.
    void choose(int index, const std::shared_ptr<Item> &item, bool isDir) {
        auto sheet = ActionSheet::initWithItem(item, isDir, *app, [this] { ++doneCalls; });
        sheet->showFromTabBar(app->window()->rootViewController()->tabBar());
        sheet->dismissWithClickedButtonIndex(index);
    }

    std::shared_ptr<Item> playlist, x, y;
    // Counts the done calls over the whole test, not per choice, so a second choice is expected to
    // bring it to 2.
    int doneCalls = 0;
};

TEST_F(ActionSheetChoices, PlayOnAPlaylistPutsItsFirstTrackAtThePlayingPositionAndTheRestAtTheEnd) {
    const std::vector<QString> tracks = playlistTrackIds();
    ASSERT_GE(tracks.size(), 3u);
    choose(0, playlist, true);
    EXPECT_EQ(doneCalls, 0) << "the done action waits for the first track to play";
    // With X, Y in the queue and the playlist A, B, C the result is A, X, Y, B, C: the first track
    // takes the playing position and pushes X down, while the others go behind Y.
    std::vector<QString> expected = {tracks[0], *x->itemId(), *y->itemId()};
    expected.insert(expected.end(), tracks.begin() + 1, tracks.end());
    // Waits for the full length before comparing the order, since the tracks join the queue only
    // after the playlist has been fetched.
    ASSERT_TRUE(waitFor([&] { return queueIds().size() == expected.size(); }));
    EXPECT_EQ(queueIds(), expected);
    ASSERT_TRUE(waitFor([&] { return doneCalls == 1; }));
    EXPECT_EQ(app->player()->nowPlaying()->itemId(), tracks[0]);
}

TEST_F(ActionSheetChoices,
       PlayNextOnAPlaylistPutsItsFirstTrackAfterThePlayingOneAndTheRestAtTheEnd) {
    const std::vector<QString> tracks = playlistTrackIds();
    choose(1, playlist, true);
    EXPECT_EQ(doneCalls, 1) << "called at once";
    // With the same start the result is X, A, Y, B, C. X keeps playing and A comes directly after
    // it.
    std::vector<QString> expected = {*x->itemId(), tracks[0], *y->itemId()};
    expected.insert(expected.end(), tracks.begin() + 1, tracks.end());
    ASSERT_TRUE(waitFor([&] { return queueIds().size() == expected.size(); }));
    EXPECT_EQ(queueIds(), expected);
}

TEST_F(ActionSheetChoices, AddingATrackPutsItLastAndCancellingChangesNothing) {
    // On a playlist's sheet, index 3 is the cancel button. The done action still runs, because it
    // tells that the sheet has closed and not that something was queued.
    choose(3, playlist, true);
    EXPECT_EQ(doneCalls, 1);
    // Half a second gives a fetch started by mistake the time to show up in the queue, which an
    // immediate check would miss.
    settle(500);
    EXPECT_EQ(queueIds(), (std::vector<QString>{*x->itemId(), *y->itemId()}));
    choose(2, x, false);
    EXPECT_EQ(doneCalls, 2);
    // X stands in the queue twice. Adding does not look for a track that is already there.
    EXPECT_EQ(queueIds(), (std::vector<QString>{*x->itemId(), *y->itemId(), *x->itemId()}));
}

// Playing next and adding to the end of the queue change nothing on the screen the listener is
// on: the status line says what was queued and where, or that nothing could be, and shows only
// while it says something.
TEST_F(ActionSheetChoices, QueueingSaysWhatWasQueuedOrThatItFailed) {
    QStatusBar *status = app->window()->statusBar();
    EXPECT_FALSE(status->isVisible()) << "no message, no strip";
    QAccessibleInterface *line = QAccessible::queryAccessibleInterface(status);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->role(), QAccessible::Notification);

    struct Case {
        int choice;
        const char *track; // the text for one track, %1 its title
        const char *list;  // for a playlist, %1 its title, %2 how many tracks came
    };
    // The number of tracks is read from the service, so the message is held against the true
    // length of the playlist and not against what the application says it added.
    const size_t tracks = playlistTrackIds().size();
    for (const Case &c :
         {Case{1, "Следующей: %1", "Добавлено в очередь: %1, треков: %2; первый играет следующим"},
          Case{2, "Добавлено в очередь: %1", "Добавлено в очередь: %1, треков: %2"}}) {
        SCOPED_TRACE(c.track);
        // Takes away the message of the pass before, so that the next check cannot be met by old
        // text. The track's message is then expected at once, while the playlist's has to be
        // waited for, as it names a count known only after the fetch.
        status->clearMessage();
        choose(c.choice, x, false);
        const QString track = QString::fromUtf8(c.track).arg(*x->title());
        EXPECT_EQ(status->currentMessage(), track);
        EXPECT_TRUE(status->isVisible());
        EXPECT_EQ(line->text(QAccessible::Name), track) << "what a screen reader reads";

        choose(c.choice, playlist, true);
        const QString list = QString::fromUtf8(c.list).arg(*playlist->title()).arg(tracks);
        EXPECT_TRUE(waitFor([&] { return status->currentMessage() == list; }))
            << status->currentMessage().toStdString();

        // Fails one playlist request, so the same choice that has just worked now has to end in
        // the failure message. The rule is then spent and the next pass starts with a working
        // service.
        addFault("*/playlists/*=error:name=internal,message=down,times=1");
        choose(c.choice, playlist, true);
        const QString failed =
            QStringLiteral("Не удалось добавить в очередь: ") + *playlist->title();
        EXPECT_TRUE(waitFor([&] { return status->currentMessage() == failed; }))
            << status->currentMessage().toStdString();
    }

    status->clearMessage();
    EXPECT_FALSE(status->isVisible()) << "the strip goes with the message";
}

TEST_F(ListScreens, KeysAloneReachATrackAndPauseIt) {
    feed->reloadData();
    ASSERT_TRUE(loaded(feed));
    MainWindow *window = app->window();
    // The digit is one more than the tab's index: Ctrl+2 selects index 1 and Ctrl+1 index 0.
    press(window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(window->rootViewController()->selectedIndex(), 1);
    press(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(window->rootViewController()->selectedIndex(), 0);
    TableView *table = feed->tableView();
    table->setFocus();
    press(table, Qt::Key_Home);
    // Home has moved to row 0, and Return opens a track list only on a playlist. If the feed's
    // order ever changed, the test would stop here with a clear cause.
    ASSERT_EQ((*feed->data())[0]->itemType(), Item::Playlist);
    press(table, Qt::Key_Return);
    auto *trackList = qobject_cast<TrackListViewController *>(tabAt(*app, 0)->topViewController());
    ASSERT_NE(trackList, nullptr) << "Return on a playlist row opens its tracks";
    ASSERT_TRUE(loaded(trackList));
    // Takes whatever widget has the focus and sets none itself. Home and Return reach the track
    // list only if opening it moved the keys there.
    QWidget *list = QApplication::focusWidget();
    ASSERT_NE(list, nullptr);
    press(list, Qt::Key_Home);
    press(list, Qt::Key_Return);
    ActionSheetView *sheet = ActionSheetView::visibleSheet();
    ASSERT_NE(sheet, nullptr) << "Return on a track opens its actions";
    QTest::keyClick(sheet->menu(), Qt::Key_Return); // the first entry, "играть"
    ASSERT_TRUE(waitFor([&] { return app->player()->nowPlaying() != nullptr; }));
    // The engine is scripted, so the test plays its part: it waits until the player has one,
    // reports the media as open, and only then waits for a playback rate above 0.
    ASSERT_TRUE(waitFor([&] { return engine != nullptr; }));
    engine->open(30);
    ASSERT_TRUE(waitFor([&] { return app->player()->currentPlaybackRate() > 0; }));
    trackList->tableView()->setFocus();
    press(trackList->tableView(), Qt::Key_Space);
    EXPECT_EQ(app->player()->currentPlaybackRate(), 0) << "Space in a list pauses";
    // Playback is paused by now, so a Space that leaked from the field to the player would start
    // it again and show up as a rate above 0.
    trackList->searchBar()->setFocus();
    press(trackList->searchBar(), Qt::Key_Space);
    EXPECT_EQ(trackList->searchBar()->text(), QStringLiteral(" ")) << "typing a space never plays";
    EXPECT_EQ(app->player()->currentPlaybackRate(), 0);
    press(trackList->tableView(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(tabAt(*app, 0)->topViewController(), feed) << "Alt+Left goes back";
}

// The quit comes while the feed's request is at the service; its reply arrives for a screen that
// is gone and must go nowhere (the sanitizer builds also check that nothing gone is touched).
TEST_F(ListScreens, QuittingDuringALoadDropsWhatArrivesLater) {
    addFault("*feed=latency:ms=700,times=1");
    ASSERT_EQ(faultRulesInForce(), 1);
    feed->reloadData();
    // The rule has one use, so a count of 0 tells that the request has arrived and is now being
    // held. Quitting before that point would test a request that was never sent.
    ASSERT_TRUE(waitFor([] { return faultRulesInForce() == 0; }))
        << "the request reached the service";
    ASSERT_TRUE(feed->spinner()->isAnimating());
    // Keeps the list alive after its screen is destroyed, so that an item added late could still
    // be seen in it.
    const std::shared_ptr<ListViewController::ItemList> shown = feed->loadedData();
    ASSERT_TRUE(shown->empty()) << "nothing has arrived yet";
    QPointer<FeedViewController> screen(feed);
    // Starts listening before the quit, as the lines of interest are written while the application
    // shuts down.
    LoggedLines log;
    app->applicationWillTerminate(); // waits for the load, which ends after the screens did
    EXPECT_TRUE(screen.isNull());
    app.reset();
    settle(300);
    EXPECT_TRUE(shown->empty()) << "the late reply was dropped, not added to the gone list";
    EXPECT_EQ(log.warnings(), std::vector<QString>{}) << "the quit waited for the load";
}

TEST_F(ListScreens, QuittingWhileCoversAreOnTheirWayDropsThemAndLosesNothing) {
    // Without a count of uses the rule holds every cover request for 800 ms, so the covers are
    // still on their way when the first items show and the quit begins.
    addFault("/covers/*=latency:ms=800");
    feed->reloadData();
    ASSERT_TRUE(waitFor([&] { return !feed->loadedData()->empty(); }));
    app->applicationWillTerminate();
    app.reset();
    settle(1200); // the covers arrive for rows and screens that are gone
    SUCCEED() << "no crash; the sanitizer builds check that nothing gone is touched";
}

TEST_F(ListScreens, QuittingDuringPlaybackStopsItAndKeepsTheQueueForTheNextStart) {
    std::shared_ptr<Item> track;
    for (const auto &item : *feed->loadedData())
        if (item->itemType() == Item::Track)
            track = item;
    ASSERT_TRUE(track);
    bool started = false;
    app->player()->addToTopAndPlay(track, [&] { started = true; });
    // Two things have to be true before the engine can be driven: the player has reported the
    // start, and the engine pointer has been filled in.
    ASSERT_TRUE(waitFor([&] { return started && engine; }));
    engine->open(120);
    ASSERT_TRUE(waitFor([&] { return app->player()->currentPlaybackRate() > 0; }));
    // Keeps a pointer of its own in case the fixture's changes during the quit. The calls are read
    // after the quit has begun and before the application is destroyed.
    ScriptedPlayerBackend *playing = engine;
    app->applicationWillTerminate();
    EXPECT_NE(std::find(playing->calls.begin(), playing->calls.end(), "stop"), playing->calls.end())
        << "playback stops at quit";
    app.reset();
    settle(50);

    start();
    ASSERT_TRUE(waitFor([&] { return !app->player()->playlist().empty(); }));
    // Compares ids and not pointers, because the restored queue is made of new items in a new
    // application.
    EXPECT_EQ(app->player()->playlist().front()->itemId(), track->itemId())
        << "the queue comes back at the next start";
}

TEST_F(ListScreens, ATrackListClosedWhileItLoadsIsNeverTouched) {
    feed->reloadData();
    ASSERT_TRUE(loaded(feed));
    addFault("*/playlists/*=latency:ms=700");
    feed->tableView()->chooseRow({0, rowOf(Item::Playlist)});
    // The guarded pointer turns null when the screen is deleted, which is how the wait below can
    // tell that it is gone.
    QPointer<ViewController> trackList = tabAt(*app, 0)->topViewController();
    ASSERT_TRUE(qobject_cast<TrackListViewController *>(trackList.data()));
    tabAt(*app, 0)->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([&] {
        // Qt puts off deleteLater until control returns to a suitable event loop, which a polling
        // test may not offer. Sending the deferred deletions by hand lets the popped screen really
        // go while its request is still held.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return trackList.isNull();
    }));
    // Outlasts the 700 ms delay, so the reply arrives after the screen has been deleted.
    settle(1200);
    EXPECT_EQ(tabAt(*app, 0)->topViewController(), feed);
}

} // namespace

TEST_F(ListScreens, TrackRowsShowTheirAlbumAndLengthAndThePlayingTrackIsMarkedForScreenReaders) {
    const int row = rowOf(Item::Track);
    ASSERT_GE(row, 0);
    const std::shared_ptr<Item> track = (*feed->data())[static_cast<size_t>(row)];
    ASSERT_GT(track->durationMs(), 0) << "the catalogue gives every track a length";
    QAbstractItemModel *rows = feed->tableView()->model();
    // Asks the model afresh on each call for what a screen reader would read, so the same function
    // serves before, during and after playback.
    auto spoken = [&] {
        return rows->data(rows->index(row, 0), Qt::AccessibleTextRole).toString();
    };
    // The division by 1000.0 keeps fractions of a second, so 185500 ms becomes 185.5 s and the
    // formatting function decides how to round.
    const QString length = playbackTimeText(track->durationMs() / 1000.0);
    EXPECT_TRUE(spoken().endsWith(QStringLiteral(", ") + length)) << spoken().toStdString();
    EXPECT_FALSE(spoken().endsWith(QStringLiteral(", играет")));

    // The same track queued as an item of its own marks this row too.
    auto queued = Item::create();
    queued->setItemId(track->itemId());
    queued->setTitle(track->title());
    queued->setDownloadURL(Url::fromString(QStringLiteral("https://media.example/x.mp3")));
    queued->setHasDownloadURL(true);
    app->player()->addToTopAndPlay(queued, {});
    // Waited for, not slept on: a slow build (the thread checker's) marks the row later.
    waitFor([&] { return spoken().endsWith(QStringLiteral(", играет")); });
    ASSERT_FALSE(track->albumTitle().value_or(QString()).isEmpty());
    EXPECT_EQ(spoken().toStdString(),
              QStringLiteral("%1, %2, %3, %4, играет")
                  .arg(*track->title(), *track->subtitle(), *track->albumTitle(), length)
                  .toStdString());
    app->window()->resize(1280, 720);
    settle(50);
    saveScreenshot(app->window(), QStringLiteral("feed-wide"));
    app->player()->clear();
    settle(50);
    EXPECT_FALSE(spoken().endsWith(QStringLiteral(", играет")));
}

// The menu's switch halves every list's rows, so twice as many fit, with the same words for a
// screen reader; the next start comes up with the choice the listener left.
TEST_F(ListScreens, CompactRowsFitTwiceTheRowsAndTheChoiceIsKeptForTheNextStart) {
    QAction *compact = app->window()->compactRowsAction();
    ASSERT_TRUE(compact);
    EXPECT_FALSE(compact->isChecked());
    TableView *table = feed->tableView();
    const int row = rowOf(Item::Track);
    ASSERT_GE(row, 0);
    // Measures the row as the table has laid it out, not the constant, so a switch that changed
    // the setting without a new layout would be noticed.
    auto rowHeight = [&] { return table->visualRect(table->model()->index(row, 0)).height(); };
    auto spoken = [&] {
        return table->model()->data(table->model()->index(row, 0), Qt::AccessibleTextRole);
    };
    EXPECT_EQ(rowHeight(), TableView::kRowHeight);
    const QVariant spokenBefore = spoken();
    compact->trigger();
    settle(50);
    // Doubles the small height where it could have halved the large one, since a whole-number
    // division would hide an odd pixel.
    EXPECT_EQ(rowHeight() * 2, TableView::kRowHeight);
    EXPECT_EQ(spoken(), spokenBefore);
    EXPECT_TRUE(UserDefaults::standard().valueForKey(QStringLiteral("compactRows")).toBool());
    saveScreenshot(app->window(), QStringLiteral("feed-compact"));

    // The choice is checked across a real restart. The compact flag is static and outlives the
    // application object, so it is switched off by hand between the two runs.
    app->applicationWillTerminate();
    app.reset();
    TableView::setCompactRows(false); // only what was kept may bring them back
    start();
    ASSERT_TRUE(app->window()->compactRowsAction()->isChecked());
    EXPECT_TRUE(TableView::hasCompactRows());
    feed = feedOf(*app);
    ASSERT_TRUE(loaded(feed));
    EXPECT_EQ(feed->tableView()->visualRect(feed->tableView()->model()->index(row, 0)).height(),
              TableView::kCompactRowHeight);

    // Turns the switch off again. Both the static flag and the stored value would otherwise stay
    // on for later tests that expect rows of full height.
    app->window()->compactRowsAction()->trigger();
    EXPECT_FALSE(TableView::hasCompactRows());
    EXPECT_FALSE(UserDefaults::standard().valueForKey(QStringLiteral("compactRows")).toBool());
}

TEST_F(ListScreens, AQueueEditShowsAnUndoNoticeWhoseButtonAndCtrlZTakeItBack) {
    // These items need only an id and a title: the test edits the queue and plays nothing.
    for (const char *id : {"u1", "u2", "u3"}) {
        auto item = Item::create();
        item->setItemId(QString::fromLatin1(id));
        item->setTitle(QString::fromLatin1(id));
        player->addToLast(item);
    }
    MainWindow *window = app->window();
    ASSERT_TRUE(window);
    UndoNotice *notice = window->undoNotice();
    EXPECT_FALSE(notice->isVisible());

    player->clear();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Очередь очищена"));
    EXPECT_EQ(notice->undoButton()->accessibleName(), QStringLiteral("Отменить"));
    // Undoing a clear has to bring back the whole queue, which the removals below then rely on.
    notice->undoButton()->click();
    EXPECT_EQ(player->playlist().size(), 3u);
    EXPECT_FALSE(notice->isVisible());

    // On the Player tab the notice lies above the toolbar, clear of the queue's summary line.
    window->rootViewController()->setSelectedIndex(2);
    auto *screen = qobject_cast<PlayerViewController *>(tabAt(*app, 2)->viewControllers().front());
    ASSERT_TRUE(screen && screen->summaryLabel());
    // Waits until the label is on screen, because its position means nothing before the tab has
    // been laid out.
    ASSERT_TRUE(waitFor([&] { return screen->summaryLabel()->isVisible(); }));
    player->removeAt(2);
    // The notice and the label have different parents, so both rectangles are translated to the
    // window's coordinates before they are compared.
    const auto onWindow = [&](QWidget *widget) {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    };
    EXPECT_FALSE(onWindow(notice).intersects(onWindow(screen->summaryLabel())))
        << "the notice covers the summary line";
    EXPECT_FALSE(onWindow(notice).intersects(onWindow(screen->summaryLabel()->parentWidget())));
    // Puts the third item back, so the next removal starts again from u1, u2, u3.
    notice->undoButton()->click();
    window->rootViewController()->setSelectedIndex(0);

    player->removeAt(0);
    EXPECT_EQ(notice->text(), QStringLiteral("Трек убран из очереди"));
    feed->tableView()->setFocus();
    press(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(player->playlist().size(), 3u);
    // The item must return to the place it left. Undoing the removal of index 0 puts u1 first
    // again and not behind u3.
    EXPECT_EQ(player->playlist()[0]->itemId(), QStringLiteral("u1"));
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(ListScreens, TimedLyricsFollowThePositionAndASeekAndATrackWithoutThemSaysSo) {
    auto *screen = qobject_cast<PlayerViewController *>(tabAt(*app, 2)->viewControllers().front());
    ASSERT_TRUE(screen);
    // Builds the screen's view without showing its tab, so that its lyrics pane can be looked at.
    screen->view();
    LyricsPane *pane = screen->lyricsPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->messageText(), QStringLiteral("Нет текста"));

    // Track 10002 of the stand-in's catalogue has timed lyrics.
    auto track = Item::create();
    track->setItemId(QStringLiteral("10002"));
    track->setTitle(QStringLiteral("С текстом"));
    track->setToken(UserDefaults::standard().token());
    track->setLyricsAvailable(true);
    track->setDownloadURL(Url::fromString(QStringLiteral("https://media.example/10002.mp3")));
    track->setHasDownloadURL(true);
    app->player()->addToTopAndPlay(track, {});
    ASSERT_TRUE(waitFor([&] { return pane->showing() == LyricsPane::Showing::TimedLines; }))
        << pane->messageText().toStdString();
    const std::shared_ptr<const Lyrics> lyrics = track->lyrics();
    ASSERT_TRUE(lyrics) << "kept with the track";
    ASSERT_GE(lyrics->lines.size(), 4u);
    // Turns a line's start into seconds and goes 10 ms past it, so a rounding error cannot land
    // just before the line. A start of 12340 ms gives 12.35 s.
    auto secondsOfLine = [&](size_t line) { return lyrics->lines[line].startMs / 1000.0 + 0.01; };
    engine->open(secondsOfLine(lyrics->lines.size() - 1) + 5);
    settle(30);
    // Sets the position on the engine itself, as ordinary playback would report it. The step after
    // it goes through the player as a seek, so the two ways of moving are checked apart.
    engine->setProperty(PlayerBackend::Property::Position, secondsOfLine(2));
    settle(30);
    EXPECT_EQ(pane->currentLine(), 2);
    EXPECT_TRUE(pane->timedLines()->item(2)->font().bold());
    EXPECT_TRUE(pane->timedLines()->item(2)->isSelected());
    EXPECT_EQ(pane->timedLines()->currentRow(), -1)
        << "a current row reads as focused, in a list that takes no focus";

    app->player()->setCurrentPlaybackTime(secondsOfLine(0));
    settle(30);
    EXPECT_EQ(pane->currentLine(), 0) << "the seek moves the mark back";
    EXPECT_FALSE(pane->timedLines()->item(2)->font().bold());

    // Lyrics are not marked as available for this item, so the message has to replace the timed
    // lines within a short pause and without a request to wait for.
    auto silent = Item::create();
    silent->setItemId(QStringLiteral("10001"));
    silent->setDownloadURL(Url::fromString(QStringLiteral("https://media.example/10001.mp3")));
    silent->setHasDownloadURL(true);
    app->player()->addToTopAndPlay(silent, {});
    settle(30);
    EXPECT_EQ(pane->showing(), LyricsPane::Showing::Message);
    EXPECT_EQ(pane->messageText(), QStringLiteral("Нет текста"));

    // Track 10005 has plain lyrics: shown whole, to scroll freely.
    auto plain = Item::create();
    plain->setItemId(QStringLiteral("10005"));
    plain->setToken(UserDefaults::standard().token());
    plain->setLyricsAvailable(true);
    plain->setDownloadURL(Url::fromString(QStringLiteral("https://media.example/10005.mp3")));
    plain->setHasDownloadURL(true);
    app->player()->addToTopAndPlay(plain, {});
    ASSERT_TRUE(waitFor([&] { return pane->showing() == LyricsPane::Showing::PlainText; }))
        << pane->messageText().toStdString();
    EXPECT_FALSE(pane->plainText()->toPlainText().trimmed().isEmpty());
    // Plain text has no times, so there is no line to mark. The value -1 also shows that the mark
    // of the timed track was not carried over.
    EXPECT_EQ(pane->currentLine(), -1);

    // Back to the first track: its kept lyrics show again without asking.
    app->player()->addToTopAndPlay(track, {});
    settle(30);
    EXPECT_EQ(pane->showing(), LyricsPane::Showing::TimedLines);
    // The same object is still attached to the track, so a second fetch did not replace the
    // lyrics.
    EXPECT_EQ(track->lyrics(), lyrics);
}

// "Моя волна" and saving the queue change nothing in view (the tracks go to the end of the
// queue, the playlist to another tab): the status line says how each ended.
TEST_F(ListScreens, MyWaveAndSavingTheQueueSayInTheStatusLineHowTheyEnded) {
    auto *screen = qobject_cast<PlayerViewController *>(tabAt(*app, 2)->viewControllers().front());
    ASSERT_TRUE(screen);
    screen->view();
    UserDefaults::standard().setInteger(sharedService().uid(), QStringLiteral("uid"));
    QStatusBar *status = app->window()->statusBar();
    auto says = [&](const QString &notice) {
        return waitFor([&] { return status->currentMessage() == notice; });
    };

    const size_t before = player->playlist().size();
    screen->myWave();
    // Counts the queue only after the spinner has stopped, since the number in the message is the
    // difference between the two sizes and has to cover the tracks that came.
    ASSERT_TRUE(waitFor([&] { return !screen->spinner()->isAnimating(); }));
    ASSERT_GT(player->playlist().size(), before);
    EXPECT_TRUE(says(QStringLiteral("Добавлено в очередь: «Моя волна», треков: %1")
                         .arg(player->playlist().size() - before)))
        << status->currentMessage().toStdString();
    addFault("/rotor/*=error:name=internal,message=down,times=1");
    screen->myWave();
    EXPECT_TRUE(says(QStringLiteral("«Моя волна» не добавила треков")))
        << status->currentMessage().toStdString();

    struct Case {
        const char *fault; // "" for none
        const char *title;
        const char *notice;
    };
    // Saving takes two requests: one creates the playlist and the other puts the tracks in. The
    // second case fails the first request and the third case fails the second, and both have to be
    // reported as a playlist that was not saved.
    const Case cases[] = {
        {"", "Очередь с волной", "Плейлист сохранён: Очередь с волной"},
        {"/users/*/playlists/create=error:name=internal,message=down,times=1", "Без плейлиста",
         "Не удалось сохранить плейлист: Без плейлиста"},
        {"/users/*/playlists/*/change-relative=error:name=internal,message=down,times=1",
         "Без треков", "Не удалось сохранить плейлист: Без треков"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // Drops the rule of the case before, and the old message with it just below, so that each
        // notice can come only from its own save.
        clearFaults();
        if (*c.fault)
            addFault(c.fault);
        status->clearMessage();
        screen->textEditViewControllerSaveText(QString::fromUtf8(c.title));
        EXPECT_TRUE(says(QString::fromUtf8(c.notice))) << status->currentMessage().toStdString();
    }
}

// "Моя волна" shows that it works without covering a row: over an empty queue by the list's spinner
// in its middle, over rows by the busy mark beside the refresh button, as a refresh does, which
// stays while the queue changes under it until the radio's tracks have come.
TEST_F(ListScreens, MyWaveShowsItsSpinnerOnlyInAnEmptyQueueAndTheRefreshMarkOverRows) {
    auto *screen = qobject_cast<PlayerViewController *>(tabAt(*app, 2)->viewControllers().front());
    ASSERT_TRUE(screen);
    press(app->window(), Qt::Key_3, Qt::ControlModifier);
    ActivityIndicatorView *busyMark = nullptr;
    // Looks through the whole tab and not just the screen, because the mark sits beside the
    // refresh button. Its accessible name tells it from the list's own spinner.
    for (auto *mark : tabAt(*app, 2)->view()->findChildren<ActivityIndicatorView *>())
        if (mark->accessibleName() == QStringLiteral("Обновляется"))
            busyMark = mark;
    ASSERT_TRUE(busyMark);
    ASSERT_TRUE(player->playlist().empty()) << "the launch restored no queue";

    // The order counts: the radio's tracks from the first pass become the rows of the second. The
    // assertion on the size below stops the test if the first pass brought none.
    for (const bool withRows : {false, true}) {
        SCOPED_TRACE(withRows ? "over rows" : "empty queue");
        const size_t before = player->playlist().size();
        ASSERT_EQ(before > 0, withRows);
        addFault("/rotor/*=latency:ms=800,times=1");
        screen->myWave();
        // Stays well inside the 800 ms delay, so the indicators are read while the radio is still
        // being asked.
        settle(100);
        EXPECT_EQ(screen->spinner()->isAnimating(), !withRows);
        EXPECT_EQ(screen->refreshControl()->isRefreshing(), withRows);
        EXPECT_EQ(busyMark->isAnimating(), withRows);
        if (!withRows) {
            const QWidget *list = screen->spinner()->parentWidget();
            EXPECT_LE(
                (screen->spinner()->geometry().center() - list->rect().center()).manhattanLength(),
                2)
                << "in the middle of the list";
        } else {
            // Changes the queue while the request is held. The list is then shown anew, and that
            // must not end the mark early.
            player->addToLast(playableTrack(QStringLiteral("990001")));
            settle(50);
            EXPECT_TRUE(busyMark->isAnimating()) << "the queue changed; the radio is still asked";
        }
        // Waits for both indicators, since a different one runs in each pass and the idle one is
        // still from the start.
        ASSERT_TRUE(waitFor(
            [&] {
                return !screen->spinner()->isAnimating() &&
                       !screen->refreshControl()->isRefreshing();
            },
            10000));
        EXPECT_FALSE(busyMark->isAnimating());
        // The track added by hand must not pass for one of the radio's. From a queue of 5 the
        // second pass needs more than 6 and the first needs just more than it began with.
        EXPECT_GT(player->playlist().size(), before + (withRows ? 1 : 0)) << "the radio's tracks";
        clearFaults();
    }
}

// The search's rows are track rows like every list's: the album, the length, and the playing
// mark, which follows the player. Before a search the tab says what its field is for, and its
// key puts the keys in the field, where typing searches.
TEST_F(ListScreens, SearchRowsShowTheLengthAndThePlayingMarkAndAnEmptySearchTabTakesTyping) {
    auto *search = qobject_cast<SearchViewController *>(tabAt(*app, 1)->viewControllers().front());
    ASSERT_TRUE(search);
    app->window()->rootViewController()->setSelectedIndex(1);
    // Where the keys go depends on the content: to the field while there are no hits, and to the
    // list once there are, as the second call further down shows.
    search->focusContent();
    EXPECT_EQ(QApplication::focusWidget(), search->searchBar()) << "nothing to choose yet";
    ASSERT_TRUE(search->stateView()->isShowing());
    EXPECT_EQ(search->stateView()->headline(), QStringLiteral("Найдите музыку"));

    const std::shared_ptr<Item> wanted = (*feed->data())[size_t(rowOf(Item::Track))];
    search->searchBar()->setText(*wanted->title());
    search->searchBarSearchButtonClicked();
    ASSERT_TRUE(waitFor([&] { return !search->best()->empty(); }, 15000));
    EXPECT_FALSE(search->stateView()->isShowing());
    // The service decides which hit is best, so the expected text is built from that hit and not
    // from the feed track whose title was typed.
    const std::shared_ptr<Item> best = search->best()->front();
    ASSERT_EQ(best->itemType(), Item::Track);
    ASSERT_GT(best->durationMs(), 0);
    QAbstractItemModel *rows = search->tableView()->model();
    auto spoken = [&] { // the row under its header
        // Section headers take up rows of their own, so the first hit of section 0 is not row 0 of
        // the model. The position is worked out on each call, in case the rows have changed.
        const int flat = search->tableView()->flatRowOf(IndexPath{0, 0});
        return rows->data(rows->index(flat, 0), Qt::AccessibleTextRole).toString();
    };
    const QString row = QStringLiteral("%1, %2, %3, %4")
                            .arg(*best->title(), *best->subtitle(), *best->albumTitle(),
                                 playbackTimeText(best->durationMs() / 1000.0));
    EXPECT_EQ(spoken().toStdString(), row.toStdString());

    auto queued = Item::create();
    queued->setItemId(best->itemId());
    queued->setTitle(best->title());
    startPlaying(queued);
    EXPECT_TRUE(waitFor([&] { return spoken() == row + QStringLiteral(", играет"); }))
        << spoken().toStdString();
    search->focusContent();
    EXPECT_EQ(QApplication::focusWidget(), search->tableView()) << "with hits, the list";

    // The detail list of the tracks fills its rows the same way.
    {
        ASSERT_FALSE(search->tracks()->empty()) << "the search finds more tracks than the best";
        // Lives on the stack and is never pushed on a tab. It is destroyed at the end of the
        // block, before the player is cleared.
        SearchViewControllerDetail detail(search->tracks(), QStringLiteral("Треки"), *app);
        detail.view();
        const std::shared_ptr<Item> first = search->tracks()->front();
        ASSERT_GT(first->durationMs(), 0);
        ASSERT_TRUE(first->albumTitle());
        TableViewCell *cell = detail.cellForRowAtIndexPath(IndexPath{0, 0});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->trailingText(), playbackTimeText(first->durationMs() / 1000.0));
        EXPECT_EQ(cell->columnText(), *first->albumTitle());
    }
    player->clear();
    EXPECT_TRUE(waitFor([&] { return spoken() == row; })) << spoken().toStdString();
}

// Emptying the field after a search keeps its hits on screen, with no hint lying over them,
// and a search still under way when the field is emptied no longer turns the spinner.
TEST_F(ListScreens, EmptyingTheSearchFieldKeepsTheHitsAndStopsASearchUnderWay) {
    auto *search = qobject_cast<SearchViewController *>(tabAt(*app, 1)->viewControllers().front());
    ASSERT_TRUE(search);
    app->window()->rootViewController()->setSelectedIndex(1);
    const QString title = *(*feed->data())[size_t(rowOf(Item::Track))]->title();
    search->searchBar()->setText(title);
    search->searchBarSearchButtonClicked();
    ASSERT_TRUE(waitFor([&] { return !search->best()->empty(); }, 15000));
    // Remembers the count of the finished search, against which the emptied field is checked.
    const int rows = search->tableView()->numberOfRows();

    search->searchBar()->setText(QString());
    search->searchBarSearchButtonClicked();
    EXPECT_FALSE(search->stateView()->isShowing()) << search->stateView()->headline().toStdString();
    EXPECT_EQ(search->tableView()->numberOfRows(), rows);

    // Holds one search for 1500 ms, long enough for the field to be emptied while it is still
    // under way.
    addFault("/search=latency:ms=1500,times=1");
    search->searchBar()->setText(title);
    search->searchBarSearchButtonClicked();
    ASSERT_TRUE(search->spinner()->isAnimating());
    search->searchBar()->setText(QString());
    search->searchBarSearchButtonClicked();
    EXPECT_FALSE(search->spinner()->isAnimating()) << "the search it stood for was dropped";
    // Here the hint returns, unlike after the first emptying: starting the new search had already
    // dropped the old hits, and the search itself was then abandoned, so there is nothing left to
    // show.
    EXPECT_EQ(search->stateView()->headline(), QStringLiteral("Найдите музыку"));
}

// A feed track chosen to play turns its row's indicator until it plays: on a slow service the
// listener sees that "играть" was heard.
TEST_F(ListScreens, AFeedTrackChosenToPlayTurnsItsRowUntilItPlays) {
    const int row = rowOf(Item::Track);
    ASSERT_GE(row, 0);
    // Holds the request that has to be answered before the track can play, which leaves time to
    // see the indicator turning.
    addFault("/tracks/*/download-info=latency:ms=1500");
    feed->tableView()->chooseRow(IndexPath{0, row});
    ActionSheetView *sheet = ActionSheetView::visibleSheet();
    ASSERT_TRUE(sheet);
    sheet->dismissWithClickedButtonIndex(0); // "играть"
    TableViewCell *cell = feed->tableView()->cellForRowAtIndexPath(IndexPath{0, row});
    ASSERT_TRUE(cell && cell->accessoryView());
    EXPECT_TRUE(cell->accessoryView()->isAnimating());
    ASSERT_TRUE(waitFor([&] { return player->nowPlaying() != nullptr; }, 15000));
    EXPECT_TRUE(waitFor([&] {
        // Fetches the cell again at each poll, because the table may have given the row another
        // cell since the first look.
        TableViewCell *shown = feed->tableView()->cellForRowAtIndexPath(IndexPath{0, row});
        return shown && shown->accessoryView() && !shown->accessoryView()->isAnimating();
    })) << "the indicator stops once the track plays";
}

// Ctrl+3 takes the listener to the track that plays, wherever it stands in a long queue, not to
// the top of the queue.
TEST_F(ListScreens, ThePlayerTabsKeyPutsTheKeysOnThePlayingRowInView) {
    // Forty tracks with the playing one at index 30 put it well below the top, so a tab that
    // always opened at row 0 would be caught.
    for (int i = 0; i < 40; ++i) {
        auto item = Item::create();
        item->setItemId(QStringLiteral("q%1").arg(i));
        item->setTitle(QStringLiteral("Трек очереди %1").arg(i));
        item->setDownloadURL(Url::fromString(QStringLiteral("https://media.example/q.mp3")));
        item->setHasDownloadURL(true);
        player->addToLast(item);
    }
    player->setCurrent(30);
    bool started = false;
    player->playCurrent([&] { started = true; });
    ASSERT_TRUE(waitFor([&] { return started && player->playing() == 30; }));
    auto *screen = qobject_cast<PlayerViewController *>(tabAt(*app, 2)->viewControllers().front());
    ASSERT_TRUE(screen);
    // Starts with the keys on another tab's list, so that finding them in the queue afterwards can
    // only be the work of Ctrl+3.
    feed->tableView()->setFocus();
    press(app->window(), Qt::Key_3, Qt::ControlModifier);
    TableView *queue = screen->tableView();
    ASSERT_EQ(QApplication::focusWidget(), queue);
    // The current index counts the rows of the table with its headers, so the queue's position 30
    // is converted before the two are compared.
    EXPECT_EQ(queue->currentIndex().row(), queue->flatRowOf(IndexPath{0, 30}));
    settle(50);
    // Touching the visible area is enough: a row cut off at the edge still counts as in view.
    EXPECT_TRUE(queue->viewport()->rect().intersects(queue->visualRect(queue->currentIndex())))
        << "the playing row is in view";
}
