// Big lists against the stand-in service: rows arrive in batches and stay exactly what the
// filter gives, covers come for the rows in view (one transfer per cover address), a reply over
// the reply limit says so in the list, and a start whose account-id request stalls still shows
// its window.
#include "ScreenTestSupport.h"

#include "ScriptedPlayerBackend.h"
#include "model/AccountId.h"
#include "model/CoverStore.h"
#include "model/Item.h"
#include "platform/Files.h"
#include "platform/OperationQueue.h"
#include "screens/browse/FavoritesViewController.h"
#include "screens/browse/FeedViewController.h"
#include "screens/browse/TrackListViewController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableViewCell.h"

#include "cVelmorSettings.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <set>

using namespace velmor;
using namespace velmor::test;

namespace {

class BigLists : public ::testing::Test {
  public:
    static void SetUpTestSuite() { useSharedService(); }

    void SetUp() override {
        clearFaults();
        UserDefaults::standard().setToken(QString::fromStdString(sharedService().signIn()));
        forgetLastRun();
    }
    void TearDown() override {
        clearFaults();
        if (app)
            app->applicationWillTerminate();
        app.reset();
        // Cover transfers of a screen made without a launch end before the process does.
        OperationQueue::waitForAllLanes(10000);
        settle(50);
    }

    void launch() {
        app = std::make_unique<AppDelegate>(
            [](QString *) { return std::make_unique<ScriptedPlayerBackend>(); });
        app->applicationDidFinishLaunching();
    }

    // A playlist of the listener's with `tracks` tracks (the catalogue's, over and over), as a
    // parent item for a track list.
    static std::shared_ptr<Item> bigPlaylist(int tracks) {
        Service &service = sharedService();
        Service::Request make;
        make.method = "POST";
        make.url = service.setting("VELMOR_API_BASE") + "/debug/playlists/make";
        make.body = "title=big&tracks=" + std::to_string(tracks);
        make.hasBody = true;
        make.headers = {"Content-Type: application/x-www-form-urlencoded"};
        // The service writes its playlists to disk and syncs the file twice for one made; in a
        // parallel sanitizer suite on a machine busy writing, this request has outlasted the
        // usual 20 s. What is tested is the list, not this set-up.
        make.timeoutSeconds = 120;
        const HttpReply reply = service.send(make);
        EXPECT_TRUE(reply.ok()) << "the playlist was not made: " << reply.error << ", status "
                                << reply.status;
        JsonDoc made = parseJson(reply.body);
        auto parent = Item::create();
        parent->setItemType(Item::Playlist);
        parent->setTitle(QStringLiteral("big"));
        parent->setUid(int(numberAt(made.get(), "result.uid")));
        parent->setKind(int(numberAt(made.get(), "result.kind")));
        return parent;
    }

    // The track list of a parent, open in the Feed tab's stack.
    TrackListViewController *open(const std::shared_ptr<Item> &parent) {
        auto *screen = new TrackListViewController(parent, *app);
        tabAt(*app, 0)->pushViewController(screen, false);
        return screen;
    }

    static bool allLoaded(ListViewController *screen, size_t count, int timeoutMs = 60000) {
        return waitFor([&] { return screen->loadedData()->size() >= count; }, timeoutMs);
    }

    std::unique_ptr<AppDelegate> app;
};

#ifndef VELMOR_BIG_LIST_TRACKS
#define VELMOR_BIG_LIST_TRACKS 10000
#endif
constexpr int kBigListTracks = VELMOR_BIG_LIST_TRACKS;

// What filtering every loaded item with the search text gives, in order.
std::vector<std::shared_ptr<Item>> filtered(ListViewController &screen) {
    std::vector<std::shared_ptr<Item>> rows;
    const QString text = screen.searchBar()->text();
    for (const auto &item : *screen.loadedData())
        if (text.isEmpty() || screen.itemMatches(*item, text))
            rows.push_back(item);
    return rows;
}

TEST_F(BigLists, TenThousandTracksArrivingUnderAFilterShowExactlyWhatFilteringGives) {
    launch();
    const std::shared_ptr<Item> parent = bigPlaylist(kBigListTracks);
    ASSERT_NE(parent->uid(), 0);
    TrackListViewController *screen = open(parent);
    TableView *table = screen->tableView();

    // Checked at every insertion of rows while the load runs; the filter is typed in once the
    // first rows are there, so both the unfiltered and the filtered path see arrivals.
    int insertions = 0, mismatches = 0;
    QObject::connect(table->model(), &QAbstractItemModel::rowsInserted, screen, [&] {
        ++insertions;
        if (*screen->data() != filtered(*screen) ||
            table->numberOfRows() != int(screen->data()->size()))
            ++mismatches;
    });
    ASSERT_TRUE(waitFor([&] { return !screen->loadedData()->empty(); }, 30000));
    const std::shared_ptr<Item> first = screen->loadedData()->front();
    screen->searchBar()->setText(first->title().value_or(QString()).left(3).toLower());
    ASSERT_TRUE(allLoaded(screen, kBigListTracks));
    settle(100);

    EXPECT_EQ(screen->loadedData()->size(), size_t(kBigListTracks));
    EXPECT_EQ(*screen->data(), filtered(*screen));
    EXPECT_EQ(table->numberOfRows(), int(screen->data()->size()));
    EXPECT_FALSE(screen->data()->empty());
    EXPECT_LT(screen->data()->size(), screen->loadedData()->size());
    EXPECT_EQ(mismatches, 0);
    // Batches, not one insertion per row (and more than one: the rows came while they arrived).
    EXPECT_GT(insertions, 1);
    EXPECT_LT(insertions, 1000);

    // A pull-down with the filter on: every batch of this load arrives under the filter, however
    // fast the first load was.
    mismatches = 0;
    const size_t shownBefore = screen->data()->size();
    screen->reloadData();
    ASSERT_TRUE(
        waitFor([&] { return screen->loadedData()->size() >= size_t(kBigListTracks); }, 60000));
    settle(100);
    EXPECT_EQ(*screen->data(), filtered(*screen));
    EXPECT_EQ(table->numberOfRows(), int(screen->data()->size()));
    EXPECT_EQ(screen->data()->size(), shownBefore);
    EXPECT_EQ(mismatches, 0);

    // The rows follow the reply's order: the playlist repeats the catalogue's tracks in order.
    screen->searchBar()->setText(QString());
    const auto &items = *screen->loadedData();
    for (size_t i = 1; i < 80; ++i)
        EXPECT_EQ(items[i]->itemId(), QString::number(items[0]->itemId()->toInt() + int(i)));
}

// The covers of the rows on screen (and, with ahead, of one screen below them), and how many of
// the rows on screen show an image.
std::set<QString> coversNearView(ListViewController &screen, bool ahead, int &rowsWithImage,
                                 int &rows) {
    std::set<QString> addresses;
    rowsWithImage = rows = 0;
    const auto range = screen.tableView()->flatRowsInView();
    if (!range)
        return addresses;
    const int last = ahead ? range->second + (range->second - range->first + 1) : range->second;
    for (int row = range->first; row <= last && row < int(screen.data()->size()); ++row) {
        if (std::optional<Url> cover = (*screen.data())[size_t(row)]->coverUri())
            addresses.insert(cover->toString());
        if (row > range->second)
            continue;
        ++rows;
        TableViewCell *cell = screen.tableView()->cellForRowAtIndexPath({0, row});
        if (cell && !cell->imageView()->image().isNull())
            ++rowsWithImage;
    }
    return addresses;
}

// A screen on its own (no launch, so no other list asks for covers), a few rows high.
TEST_F(BigLists, CoversComeForTheRowsNearTheViewAndOneTransferServesEveryRowOfACover) {
    const QString thumbnails =
        Files::appendingPathComponent(Files::cachesDirectory(), QStringLiteral("thumbnails"));
    QDir(thumbnails).removeRecursively();
    CoverStore::memoryCache().clear();
    const int transfersBefore = CoverStore::shared().transfersMade();
    auto transfers = [&] { return CoverStore::shared().transfersMade() - transfersBefore; };
    StandaloneServices services;
    TrackListViewController screen(bigPlaylist(3000), services);
    screen.view()->resize(600, 320);
    screen.view()->show();
    ASSERT_TRUE(allLoaded(&screen, 3000));

    std::set<QString> everWanted;
    auto coversArrive = [&] {
        int withImage = 0, rows = 0;
        const bool arrived = waitFor(
            [&] {
                coversNearView(screen, false, withImage, rows);
                return rows > 0 && withImage == rows;
            },
            20000);
        settle(300); // time enough for any transfer beyond what is near the view
        const std::set<QString> near = coversNearView(screen, true, withImage, rows);
        everWanted.insert(near.begin(), near.end());
        return arrived;
    };
    ASSERT_TRUE(coversArrive()) << "the rows at the top show their covers";
    EXPECT_LE(transfers(), int(everWanted.size())) << "only covers near the view are fetched";

    // Rows in the middle of the list get theirs when they come into view.
    screen.tableView()->scrollTo(screen.tableView()->model()->index(1500, 0),
                                 QAbstractItemView::PositionAtTop);
    ASSERT_TRUE(coversArrive()) << "the rows in the middle show their covers";
    EXPECT_LE(transfers(), int(everWanted.size()));

    // One transfer and one file per cover address, however many rows show it.
    std::set<QString> distinct;
    for (const auto &item : *screen.loadedData())
        if (std::optional<Url> cover = item->coverUri())
            distinct.insert(cover->toString());
    EXPECT_LT(distinct.size(), 100u) << "the catalogue's albums, each on many rows";
    EXPECT_LE(transfers(), int(distinct.size()));
    EXPECT_GT(transfers(), 0);
    EXPECT_EQ(int(QDir(thumbnails).entryList(QDir::Files).size()), transfers());
}

// The favourites load at the start behind the feed: their covers must not take the transfers
// of the feed's rows in view, so they are fetched once their tab shows.
TEST_F(BigLists, AListBehindAnotherTabFetchesItsCoversOnlyOnceItsTabShows) {
    QDir(Files::appendingPathComponent(Files::cachesDirectory(), QStringLiteral("thumbnails")))
        .removeRecursively();
    CoverStore::memoryCache().clear();
    launch();
    FeedViewController *feed = feedOf(*app);
    auto *favorites =
        qobject_cast<FavoritesViewController *>(tabAt(*app, 3)->viewControllers().front());
    ASSERT_NE(favorites, nullptr);
    ASSERT_TRUE(waitFor([&] { return !feed->loadedData()->empty(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return !favorites->loadedData()->empty(); }, 20000));
    int withImage = 0, rows = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            coversNearView(*feed, false, withImage, rows);
            return rows > 0 && withImage == rows;
        },
        20000));
    settle(500); // time enough for any transfer the hidden list would have started

    std::set<QString> feedCovers;
    for (const auto &item : *feed->loadedData())
        if (std::optional<Url> cover = item->coverUri())
            feedCovers.insert(cover->toString());
    std::vector<Url> onlyFavorites;
    for (const auto &item : *favorites->loadedData())
        if (std::optional<Url> cover = item->coverUri();
            cover && !feedCovers.count(cover->toString()))
            onlyFavorites.push_back(*cover);
    ASSERT_FALSE(onlyFavorites.empty()) << "the catalogue gives the favourites covers of their own";
    for (const Url &cover : onlyFavorites)
        EXPECT_FALSE(CoverStore::shared().cachedImage(cover)) << cover.toString().toStdString();

    app->window()->rootViewController()->setSelectedIndex(3);
    EXPECT_TRUE(waitFor(
        [&] {
            coversNearView(*favorites, false, withImage, rows);
            return rows > 0 && withImage == rows;
        },
        20000))
        << withImage << " of " << rows << " favourites in view have their covers";
}

TEST_F(BigLists, AReplyOverTheReplyLimitSaysSoInTheListAndStopsTheSpinner) {
    launch();
    const long long limit = c_velmor_max_reply_bytes();
    c_velmor_set_limits(0, 0, 64 * 1024);
    TrackListViewController *screen = open(bigPlaylist(2000));
    const bool said = waitFor(
        [&] { return screen->stateView() && !screen->stateView()->detail().isEmpty(); }, 20000);
    c_velmor_set_limits(0, 0, limit);
    ASSERT_TRUE(said);
    EXPECT_TRUE(screen->stateView()->detail().contains(QStringLiteral("предел")))
        << screen->stateView()->detail().toStdString();
    EXPECT_TRUE(screen->loadedData()->empty());
    EXPECT_FALSE(screen->spinner()->isAnimating());

    // Within the limit the same list loads and the reason goes.
    screen->reloadData();
    ASSERT_TRUE(allLoaded(screen, 2000));
    EXPECT_TRUE(screen->stateView()->detail().isEmpty()) << "the reason goes";
}

TEST_F(BigLists, AStartWhoseAccountIdRequestStallsShowsTheWindowAndLoadsFavouritesLater) {
    UserDefaults::standard().setInteger(0, QStringLiteral("uid"));
    addFault("/account/status=stall:seconds=3,times=1");
    launch();
    // The window is up while the account id's request still hangs: a caller asking now joins
    // that request and gets its answer, none. (Had the start waited for the request, it would
    // be over by now, and this caller's own request would bring the id.)
    EXPECT_TRUE(app->window()->isVisible());
    EXPECT_EQ(AccountId::stored(), 0);
    std::optional<int> joined;
    QObject context;
    AccountId::fetch(*UserDefaults::standard().token(), &context, [&](int uid) { joined = uid; });
    ASSERT_TRUE(waitFor([&] { return joined.has_value(); }, 10000));
    EXPECT_EQ(*joined, 0) << "the start waited for the stalled request";
    EXPECT_EQ(AccountId::stored(), 0);
    // The next one that asks gets the id, and the favourites load then.
    auto *favorites =
        qobject_cast<FavoritesViewController *>(tabAt(*app, 3)->viewControllers().front());
    ASSERT_NE(favorites, nullptr);
    AccountId::fetch(*UserDefaults::standard().token(), favorites, [favorites](int uid) {
        if (uid != 0)
            favorites->reloadData();
    });
    ASSERT_TRUE(waitFor([] { return AccountId::stored() == sharedService().uid(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return !app->likedTracks().items()->empty(); }, 10000));
}

} // namespace
