// The search, favourites, playlists and player screens against the real stand-in service, on the
// offscreen platform with the real player engine silenced (VELMOR_AUDIO_OUTPUT=null).
#include "ServiceProcess.h"

#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "model/Item.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "screens/browse/FavoritesViewController.h"
#include "screens/browse/PlaylistsViewController.h"
#include "screens/player/PlayerViewController.h"
#include "screens/search/SearchViewController.h"
#include "screens/search/SearchViewControllerDetail.h"
#include "ui/ActionSheetView.h"
#include "ui/AlertView.h"
#include "ui/BufferedSlider.h"
#include "ui/TableViewCell.h"
#include "ui/TransportControlsView.h"

#include "cVelmorSettings.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace velmor;
using namespace velmor::test;

namespace {

QTemporaryDir &profileDir() {
    static QTemporaryDir dir;
    return dir;
}

Service *g_service = nullptr;
std::string g_token;

std::shared_ptr<Item> track(int id, const QString &title = QString(), int albumId = 0) {
    auto item = Item::create();
    item->setItemId(QString::number(id));
    item->setTitle(title.isNull() ? QStringLiteral("Трек %1").arg(id) : title);
    item->setAlbumId(albumId);
    return item;
}

std::shared_ptr<Item> ofType(Item::ItemType type, const QString &title) {
    auto item = Item::create();
    item->setItemType(type);
    item->setTitle(title);
    return item;
}

JsonDoc debug(const std::string &path) {
    return parseJson(g_service->get(g_service->base() + path).body);
}

// Likes are slowed down, so a second press of the heart surely comes while the first request runs.
class Screens : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        qputenv("VELMOR_TOKEN_STORE", "file");
        qputenv("VELMOR_AUDIO_OUTPUT", "null");
        Profile::setDirectory(profileDir().path());
        g_service = new Service({"--tracks", "300", "--podcasts", "2", "--short-clips", "--fault",
                                 "/users/*/likes/tracks/add-multiple=latency:ms=700"});
        for (const auto &[name, value] : g_service->settings())
            qputenv(name.c_str(), QByteArray::fromStdString(value));
        c_velmor_set_setting(C_VELMOR_API_BASE, g_service->base().c_str());
        c_velmor_set_setting(C_VELMOR_CA_FILE, g_service->setting("VELMOR_CA_FILE").c_str());
        c_velmor_set_setting(C_VELMOR_OAUTH_HOST, g_service->setting("VELMOR_OAUTH_HOST").c_str());
        g_token = g_service->signIn();
    }
    static void TearDownTestSuite() {
        delete g_service;
        g_service = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(g_token.empty());
        signIn(true);
        app = std::make_unique<AppDelegate>();
    }
    void TearDown() override {
        app->player()->stop();
        screens.clear();
        app.reset();
        settle(50);
    }

    static void signIn(bool withUid) {
        UserDefaults::standard().setToken(QString::fromStdString(g_token));
        UserDefaults::standard().setInteger(withUid ? g_service->uid() : 0, QStringLiteral("uid"));
    }
    template <typename Screen> Screen *make() {
        auto *screen = new Screen(*app);
        screens.emplace_back(screen);
        screen->view()->resize(800, 600);
        return screen;
    }

    // Saves a queue of count catalogue tracks as a playlist and checks the service holds it whole
    // and in order.
    void saveQueueAndCheck(int kQueue) {
        PlayerController *player = app->player();
        auto *screen = make<PlayerViewController>();
        const std::string title = "Очередь из " + std::to_string(kQueue);
        // Catalogue tracks, from the listener's playlists, queued over and over up to 300.
        std::vector<int> known;
        {
            JsonDoc document = debug("/debug/playlists");
            const cJSON *list = at(document.get(), "result.playlists");
            for (int i = 0; i < cJSON_GetArraySize(list); ++i) {
                const cJSON *trackIds = at(cJSON_GetArrayItem(list, i), "trackIds");
                for (int j = 0; j < cJSON_GetArraySize(trackIds); ++j)
                    known.push_back(cJSON_GetArrayItem(trackIds, j)->valueint);
            }
        }
        ASSERT_GT(known.size(), 10u);
        std::vector<int> ids;
        for (int i = 0; i < kQueue; ++i) {
            ids.push_back(known[(size_t(i) * 7) % known.size()]);
            player->addToLast(track(ids.back(), QString(), 5000 + i));
        }
        screen->textEditViewControllerSaveText(QString::fromStdString(title));
        // The two requests go on a worker; the playlist is whole once its tracks are in.
        JsonDoc document;
        const cJSON *saved = nullptr;
        waitFor([&] {
            document = debug("/debug/playlists");
            const cJSON *list = at(document.get(), "result.playlists");
            saved = nullptr;
            for (int i = 0; i < cJSON_GetArraySize(list); ++i)
                if (textAt(cJSON_GetArrayItem(list, i), "title") == title)
                    saved = cJSON_GetArrayItem(list, i);
            return saved && cJSON_GetArraySize(at(saved, "trackIds")) == kQueue;
        });
        ASSERT_NE(saved, nullptr);
        const cJSON *trackIds = at(saved, "trackIds");
        ASSERT_EQ(cJSON_GetArraySize(trackIds), kQueue);
        for (int i = 0; i < kQueue; ++i)
            ASSERT_EQ(cJSON_GetArrayItem(trackIds, i)->valueint, ids[i]) << "at " << i;
    }

    std::unique_ptr<AppDelegate> app;
    std::vector<std::unique_ptr<ViewController>> screens;
};

// ---- search ----------------------------------------------------------------------------------

TEST_F(Screens, SearchSectionsFollowTheHeaderAndRowRules) {
    auto *search = make<SearchViewController>();
    struct Case {
        int hits;
        const char *header; // of the tracks section
        int rows;
    };
    // No hits, no header: an empty section is not shown as a bare title.
    const Case cases[] = {{0, "", 0}, {1, "Треки", 1}, {2, "", 1}, {5, "", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hits);
        search->tracks()->clear();
        for (int i = 0; i < c.hits; ++i)
            search->tracks()->push_back(track(i));
        EXPECT_EQ(search->titleForHeaderInSection(SearchViewController::SectionTracks),
                  QString::fromUtf8(c.header));
        EXPECT_EQ(search->numberOfRowsInSection(SearchViewController::SectionTracks), c.rows);
    }
    EXPECT_EQ(search->titleForHeaderInSection(SearchViewController::SectionBest), QString());
    EXPECT_EQ(search->numberOfRowsInSection(SearchViewController::SectionBest), 0);
    search->best()->push_back(track(9));
    EXPECT_EQ(search->titleForHeaderInSection(SearchViewController::SectionBest),
              QStringLiteral("Лучшее"));
    EXPECT_EQ(search->titleForHeaderInSection(SearchViewController::SectionPlaylists), QString());
    EXPECT_EQ(search->titleForHeaderInSection(7), QString());
    EXPECT_EQ(search->numberOfRowsInSection(7), 0);
}

// Without a best match in the reply, the first track-slot hit becomes it and is not a track row.
TEST_F(Screens, SearchFilesHitsByKindAndTheFirstTrackSlotHitIsTheBestMatch) {
    auto *search = make<SearchViewController>();
    const auto first = track(1);
    const auto second = track(2);
    auto episode = ofType(Item::PodcastEpisode, QStringLiteral("Выпуск"));
    auto album = ofType(Item::Album, QStringLiteral("Альбом"));
    auto podcast = ofType(Item::Podcast, QStringLiteral("Подкаст"));
    search->fileTrackHit(first);
    search->fileTrackHit(second);
    search->fileTrackHit(episode);
    search->fileAlbumHit(album);
    search->fileAlbumHit(podcast);
    search->filePlaylistHit(ofType(Item::Playlist, QStringLiteral("Плейлист")));
    ASSERT_EQ(search->best()->size(), 1u);
    EXPECT_EQ(search->best()->front(), first);
    EXPECT_EQ(*search->tracks(), (SearchViewController::ItemList{second}));
    EXPECT_EQ(*search->podcasts(), (SearchViewController::ItemList{episode, podcast}));
    EXPECT_EQ(*search->albums(), (SearchViewController::ItemList{album}));
    EXPECT_EQ(search->playlists()->size(), 1u);
    EXPECT_TRUE(search->additional());
}

// A search that ends without hits, or fails, says so in the list's place and stops its spinner;
// the next search that finds something takes the state away.
TEST_F(Screens, ASearchWithoutHitsOrThatFailsSaysSoInsteadOfSpinning) {
    auto *search = make<SearchViewController>();
    struct Case {
        const char *query;
        const char *fault;
        const char *headline;
    };
    const Case cases[] = {
        {"Щщщщщщ", "", "Ничего не найдено"},
        {"Тихий", "*search=http500", "Не удалось загрузить"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        if (*c.fault)
            g_service->postForm(g_service->base() + "/debug/faults", "rule=" + escapeForm(c.fault));
        search->searchBar()->setText(QString::fromUtf8(c.query));
        search->searchBarSearchButtonClicked();
        ASSERT_TRUE(waitFor([&] { return search->stateView()->isShowing(); }, 15000));
        EXPECT_EQ(search->stateView()->headline(), QString::fromUtf8(c.headline));
        EXPECT_FALSE(search->spinner()->isAnimating());
        EXPECT_EQ(search->tableView()->model()->rowCount(), 0) << "no bare section headers";
        g_service->postForm(g_service->base() + "/debug/faults/clear", "");
    }
    search->searchBar()->setText(QStringLiteral("Тихий"));
    search->searchBarSearchButtonClicked();
    ASSERT_TRUE(waitFor([&] { return !search->best()->empty(); }, 15000));
    EXPECT_FALSE(search->stateView()->isShowing());
}

TEST_F(Screens, SearchChooseTheBestMatchAndPlayIt) {
    auto *search = make<SearchViewController>();
    search->searchBar()->setText(QStringLiteral("Тихий"));
    search->searchBarSearchButtonClicked(); // Return in the search bar
    ASSERT_TRUE(
        waitFor([&] { return !search->best()->empty() && !search->tracks()->empty(); }, 15000));
    settle(300);
    const std::shared_ptr<Item> best = search->best()->front();
    EXPECT_TRUE(std::find(search->tracks()->begin(), search->tracks()->end(), best) ==
                search->tracks()->end());

    // The detail screen shows the very list the search fills.
    search->didSelectRowAtIndexPath(IndexPath{SearchViewController::SectionTracks, 0});
    SearchViewControllerDetail detail(search->tracks(), QStringLiteral("Треки"), *app);
    EXPECT_EQ(detail.data().get(), search->tracks().get());

    ASSERT_EQ(best->itemType(), Item::Track);
    search->tableView()->chooseRow(IndexPath{0, 0});
    ActionSheetView *sheet = ActionSheetView::visibleSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->dismissWithClickedButtonIndex(0); // "играть"
    PlayerController *player = app->player();
    ASSERT_TRUE(waitFor(
        [&] {
            return player->nowPlaying() == best &&
                   player->playbackState() == MoviePlayerController::PlaybackStatePlaying;
        },
        20000));
}

// ---- favourites ------------------------------------------------------------------------------

TEST_F(Screens, FavoritesLoadIntoTheSharedLikedListOnlyWithTokenAndUid) {
    // Token but no account id, and the id cannot be fetched: nothing loads.
    UserDefaults::standard().setToken(QStringLiteral("not-a-token"));
    UserDefaults::standard().setInteger(0, QStringLiteral("uid"));
    auto *refused = make<FavoritesViewController>();
    EXPECT_EQ(refused->loadedData().get(), app->likedTracks().items().get());
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("uid")), 0);
    settle(300);
    EXPECT_TRUE(app->likedTracks().items()->empty());

    // A real token without an id: the id is fetched from creation on, off the main thread,
    // stored, and then the load starts.
    signIn(false);
    auto *favorites = make<FavoritesViewController>();
    ASSERT_TRUE(waitFor([] {
        return UserDefaults::standard().integerForKey(QStringLiteral("uid")) == g_service->uid();
    }));
    ASSERT_TRUE(waitFor([&] { return favorites->isViewLoaded(); })); // the load set the view up
    const int liked = cJSON_GetArraySize(at(debug("/debug/likes").get(), "result.tracks"));
    ASSERT_GT(liked, 0);
    ASSERT_TRUE(waitFor([&] { return int(app->likedTracks().items()->size()) == liked; }, 20000));
    EXPECT_EQ(favorites->loadedData().get(), app->likedTracks().items().get());
}

// ---- playlists -------------------------------------------------------------------------------

TEST_F(Screens, PlaylistDeletedUnderAFilterAfterConfirmationOnly) {
    auto *playlists = make<PlaylistsViewController>();
    ASSERT_TRUE(waitFor([&] { return playlists->loadedData()->size() >= 2; }, 15000));
    settle(300);
    const std::shared_ptr<Item> doomed = playlists->loadedData()->back();
    const size_t loaded = playlists->loadedData()->size();
    playlists->searchBar()->setText(doomed->title().value_or(QString()));
    ASSERT_EQ(playlists->data()->front(), doomed);

    auto serviceHas = [&](int kind) {
        JsonDoc document = debug("/debug/playlists");
        const cJSON *list = at(document.get(), "result.playlists");
        for (int i = 0; i < cJSON_GetArraySize(list); ++i)
            if (numberAt(cJSON_GetArrayItem(list, i), "kind") == kind)
                return true;
        return false;
    };
    playlists->commitEditingStyle(TableView::EditingStyleDelete, IndexPath{0, 0});
    ASSERT_FALSE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(AlertView::visibleAlerts().back()->title(), QStringLiteral("Удалить плейлист?"));
    AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0); // "Отмена"
    EXPECT_EQ(playlists->loadedData()->size(), loaded);
    EXPECT_TRUE(serviceHas(doomed->kind()));

    playlists->commitEditingStyle(TableView::EditingStyleDelete, IndexPath{0, 0});
    AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(1); // "Удалить"
    EXPECT_EQ(playlists->loadedData()->size(), loaded - 1);
    EXPECT_TRUE(playlists->data()->empty());
    EXPECT_TRUE(waitFor([&] { return !serviceHas(doomed->kind()); })) << "removed on a worker";
}

// ---- player screen ---------------------------------------------------------------------------

TEST_F(Screens, PlayerDeleteRulesAroundCurrent) {
    PlayerController *player = app->player();
    auto *screen = make<PlayerViewController>();
    std::vector<std::shared_ptr<Item>> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(track(10000 + i));
        player->addToLast(items.back());
    }
    EXPECT_EQ(screen->tableView()->numberOfRows(), 5); // the list follows the queue
    // Its line under the queue: count and length (the lengths of those that have one).
    items[0]->setDurationMs(125 * 60 * 1000);
    player->addToLast(track(10010)); // any change of the queue says it again
    EXPECT_EQ(screen->summaryLabel()->text(), QStringLiteral("6 треков · 2 ч 05 мин"));
    player->removeAt(5);
    player->setCurrent(2);
    auto remove = [&](int row) {
        screen->commitEditingStyle(TableView::EditingStyleDelete, IndexPath{0, row});
        ASSERT_FALSE(AlertView::visibleAlerts().isEmpty());
        EXPECT_EQ(AlertView::visibleAlerts().back()->title(),
                  QStringLiteral("Удалить трек из листа?"));
        AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(1);
    };
    remove(0); // before current: current moves down with its track
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(player->playlist()[1], items[2]);
    remove(1); // current itself (not playing yet): current then names the track after it
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(player->playlist()[1], items[3]);
    remove(2); // after current: current stays
    EXPECT_EQ(player->current(), 1);
    EXPECT_EQ(player->playlist(), (std::vector<std::shared_ptr<Item>>{items[1], items[3]}));
    EXPECT_EQ(screen->tableView()->numberOfRows(), 2);

    screen->clearAll();
    EXPECT_TRUE(player->playlist().empty());
    EXPECT_EQ(player->current(), -1);
    EXPECT_EQ(player->nowPlaying(), nullptr);
    EXPECT_EQ(screen->tableView()->numberOfRows(), 0);
}

// The playing row is a row like the others (title, artist) marked as playing, with the transport
// controls in it; the mark follows its track through deletions above, below and of the track.
TEST_F(Screens, ThePlayingRowShowsItsTrackAndFollowsItThroughEdits) {
    PlayerController *player = app->player();
    auto *screen = make<PlayerViewController>();
    screen->viewWillAppear(false);
    std::vector<std::shared_ptr<Item>> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(track(10100 + i));
        items.back()->setSubtitle(QStringLiteral("Исполнитель %1").arg(i));
        items.back()->setToken(QString::fromStdString(g_token));
        player->addToLast(items.back());
    }
    QAbstractItemModel *model = screen->tableView()->model();
    auto spoken = [&](int row) {
        return model->data(model->index(row, 0), Qt::AccessibleTextRole).toString();
    };
    // The rows marked as playing, each as "title, artist, играет" as a screen reader hears it.
    auto markedRows = [&] {
        std::vector<std::pair<int, QString>> marked;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = spoken(row);
            TableViewCell *cell = screen->tableView()->cellForRowAtIndexPath(IndexPath{0, row});
            EXPECT_NE(cell, nullptr);
            if (cell && cell->isMarkedPlaying()) {
                EXPECT_EQ(cell->embeddedView(), screen->transportView());
                marked.emplace_back(row, text);
            } else if (cell) {
                EXPECT_EQ(cell->embeddedView(), nullptr);
                EXPECT_FALSE(text.endsWith(QStringLiteral("играет")));
            }
        }
        return marked;
    };
    using Marked = std::vector<std::pair<int, QString>>;

    screen->didSelectRowAtIndexPath(IndexPath{0, 2});
    ASSERT_TRUE(waitFor([&] { return player->nowPlaying() == items[2]; }, 10000));
    EXPECT_EQ(markedRows(), (Marked{{2, QStringLiteral("Трек 10102, Исполнитель 2, играет")}}));
    EXPECT_EQ(screen->label()->fullText(), QStringLiteral("Трек 10102"));

    auto remove = [&](int row) {
        screen->commitEditingStyle(TableView::EditingStyleDelete, IndexPath{0, row});
        ASSERT_FALSE(AlertView::visibleAlerts().isEmpty());
        AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(1);
    };
    remove(0); // above it
    EXPECT_EQ(markedRows(), (Marked{{1, QStringLiteral("Трек 10102, Исполнитель 2, играет")}}));
    remove(3); // below it
    EXPECT_EQ(markedRows(), (Marked{{1, QStringLiteral("Трек 10102, Исполнитель 2, играет")}}));
    EXPECT_EQ(player->nowPlaying(), items[2]);
    remove(1); // the track itself: it stops and nothing is shown as playing
    EXPECT_EQ(markedRows(), Marked{});
    EXPECT_EQ(player->nowPlaying(), nullptr);
    EXPECT_NE(player->playbackState(), MoviePlayerController::PlaybackStatePlaying);
    EXPECT_EQ(screen->label()->fullText(), QString());
    EXPECT_EQ(player->playlist(), (std::vector<std::shared_ptr<Item>>{items[1], items[3]}));

    // While editing, choosing a row picks it; nothing starts.
    screen->setEditing(true, false);
    screen->didSelectRowAtIndexPath(IndexPath{0, 0});
    settle(500);
    EXPECT_EQ(player->nowPlaying(), nullptr);
    EXPECT_EQ(player->current(), 1);

    screen->clearAll();
    EXPECT_EQ(screen->tableView()->numberOfRows(), 0);
    EXPECT_EQ(screen->tableView()->accessibleDescription(), QStringLiteral("Очередь пуста"));
}

// In a queue as narrow as the smallest window leaves it, the playing row still shows its title
// (cut with "…") beside the transport controls, and the controls keep a slider that can move.
TEST_F(Screens, ANarrowQueueKeepsThePlayingTitleAndAMovableSlider) {
    PlayerController *player = app->player();
    auto *screen = make<PlayerViewController>();
    screen->viewWillAppear(false);
    auto item = track(10200);
    item->setToken(QString::fromStdString(g_token));
    player->addToLast(item);
    screen->didSelectRowAtIndexPath(IndexPath{0, 0});
    ASSERT_TRUE(waitFor([&] { return player->nowPlaying() == item; }, 10000));
    TableView *table = screen->tableView();
    screen->view()->show();
    for (const int width : {360, 800}) {
        table->resize(width, 400);
        table->viewport()->grab(); // lays the playing row's controls out, as painting does
        const QRect row = table->visualRect(table->model()->index(0, 0));
        TransportControlsView *transport = screen->transportView();
        ASSERT_TRUE(transport && transport->isVisible()) << width;
        // Left of the controls: the cover (8 + 48 + 12), the playing mark (18) and the title.
        const int titleWidth = transport->geometry().left() - 8 - (row.left() + 8 + 48 + 12 + 18);
        EXPECT_GE(titleWidth, 40) << "a list " << width << " wide leaves the title " << titleWidth;
        EXPECT_GE(transport->positionSlider()->width(), 60) << width;
        EXPECT_LE(transport->geometry().right(), row.right()) << width;
    }
}

// Paused, the position slider's keys that go to or past the end (End, PageUp, an arrow) keep the
// track paused just before its end; playing, End ends the track and the next one plays on.
TEST_F(Screens, SeekingToTheEndWhilePausedKeepsTheTrackPausedAndPlayingMovesOn) {
    using Player = MoviePlayerController;
    PlayerController *player = app->player();
    auto *screen = make<PlayerViewController>();
    screen->viewWillAppear(false);
    screen->view()->show();
    // A clip of 3 s: End on its slider (whole seconds) is its very end.
    int longest = 0;
    {
        std::string ids = "10300";
        for (int id = 10301; id < 10340; ++id)
            ids += "," + std::to_string(id);
        JsonDoc document = parseJson(g_service->api("GET", "tracks/" + ids, g_token).body);
        const cJSON *records = at(document.get(), "result");
        for (int i = 0; i < cJSON_GetArraySize(records) && !longest; ++i)
            if (numberAt(cJSON_GetArrayItem(records, i), "durationMs") >= 2900)
                longest = std::stoi(textAt(cJSON_GetArrayItem(records, i), "id"));
    }
    ASSERT_NE(longest, 0) << "a track of the longest clip";
    const std::shared_ptr<Item> first = track(longest), second = track(longest + 1);
    for (const auto &item : {first, second}) {
        item->setToken(QString::fromStdString(g_token));
        player->addToLast(item);
    }
    screen->didSelectRowAtIndexPath(IndexPath{0, 0});
    ASSERT_TRUE(waitFor(
        [&] {
            return player->nowPlaying() == first &&
                   player->playbackState() == Player::PlaybackStatePlaying;
        },
        10000));
    player->pause();
    ASSERT_EQ(player->playbackState(), Player::PlaybackStatePaused);
    const double length = player->duration();
    ASSERT_GT(length, 0);
    ASSERT_TRUE(screen->transportView());
    QSlider *slider = screen->transportView()->positionSlider();

    const std::pair<Qt::Key, const char *> keys[] = {
        {Qt::Key_End, "End"}, {Qt::Key_PageUp, "PageUp"}, {Qt::Key_Right, "Right"}};
    for (const auto &[key, name] : keys) {
        SCOPED_TRACE(name);
        QTest::keyClick(slider, Qt::Key_Home);
        ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() < 0.5; }, 5000));
        QTest::keyClick(slider, key);
        settle(800); // an end would have moved the queue on by now
        EXPECT_EQ(player->nowPlaying(), first);
        EXPECT_EQ(player->current(), 0);
        EXPECT_EQ(player->playbackState(), Player::PlaybackStatePaused);
        EXPECT_GE(player->currentPlaybackTime(), length - Player::kPausedSeekEndMargin - 0.3)
            << "just before the end, of " << length << " s";
    }

    player->play();
    ASSERT_EQ(player->playbackState(), Player::PlaybackStatePlaying);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_TRUE(waitFor(
        [&] {
            return player->nowPlaying() == second &&
                   player->playbackState() == Player::PlaybackStatePlaying;
        },
        10000));
    EXPECT_EQ(player->current(), 1);
}

// Quick presses of the heart, each while the like before it is still held at the service (the
// suite slows likes down): they alternate, and the service, the heart and the flag all end in the
// state of the last press, whatever order the workers take the requests in.
TEST_F(Screens, QuickPressesOfTheHeartEndInTheStateOfTheLastPress) {
    auto likedOnService = [](int id) {
        JsonDoc document = debug("/debug/likes");
        const cJSON *tracks = at(document.get(), "result.tracks");
        for (int i = 0; i < cJSON_GetArraySize(tracks); ++i)
            if (numberAt(cJSON_GetArrayItem(tracks, i), "id") == id)
                return true;
        return false;
    };
    struct Case {
        int trackId; // one the listener has not liked
        int presses;
        bool endsLiked;
    };
    for (const Case &c : {Case{10042, 2, false}, Case{10043, 3, true}, Case{10044, 4, false}}) {
        SCOPED_TRACE(testing::Message() << c.presses << " presses");
        PlayerController *player = app->player();
        player->clear();
        auto *screen = make<PlayerViewController>();
        screen->viewWillAppear(false);
        auto item = track(c.trackId);
        player->addToLast(item);
        player->setCurrent(0);
        screen->playerControllerStartPlayTrack(item);
        ASSERT_FALSE(screen->liked());
        ASSERT_FALSE(likedOnService(c.trackId));
        const std::string endImage = c.endsLiked ? "heart_fill" : "heart";
        for (int press = 1; press <= c.presses; ++press) {
            screen->likeIsPushed();
            // Odd presses like, even ones unlike: the heart shows it at once.
            EXPECT_EQ(screen->likeImageName().toStdString(), press % 2 ? "heart_fill" : "heart")
                << "press " << press;
            settle(100); // the first like is on its way and held at the service
        }
        ASSERT_TRUE(waitFor([&] { return screen->doLike().operationCount() == 0; }, 15000));
        EXPECT_EQ(likedOnService(c.trackId), c.endsLiked);
        EXPECT_EQ(screen->liked(), c.endsLiked);
        EXPECT_EQ(screen->likeImageName().toStdString(), endImage);
    }
}

TEST_F(Screens, SavingAQueueOf100TracksKeepsThemWholeAndInOrder) {
    saveQueueAndCheck(100);
}

TEST_F(Screens, MyWaveWithoutATokenOnlyStartsTheSpinner) {
    UserDefaults::standard().setToken(std::nullopt);
    auto *screen = make<PlayerViewController>();
    screen->myWave();
    EXPECT_TRUE(screen->spinner()->isAnimating());
    settle(200);
    EXPECT_TRUE(app->player()->playlist().empty());
}

// The insertion of 300 tracks is a form of some 20 KB: the stand-in once refused any form past
// 8 KiB with an empty 413, and the playlist stayed empty.
TEST_F(Screens, SavingAQueueOf300TracksKeepsThemWholeAndInOrder) {
    saveQueueAndCheck(300);
}

} // namespace
