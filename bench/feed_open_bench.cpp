// The feed at a start with a stored token, against velmor-service on loopback with a delay added
// to every reply, offscreen: the application's own launch (the window, its feed tab and the
// screens' first loads, as at a start) until the feed's first rows, and until every row in view
// shows its cover. Beside it, in the same run, the round trip of one small reply at the same
// delay: the first rows are due within three round trips plus 50 ms, every row in view with its
// cover within 300 ms.
//
//   feed_open_bench [rounds] [--delay-ms MS]
//
// Each round is a fresh profile (no cached covers) and a fresh screen in this process; the
// library's state and the transfer library stay loaded from the round before, as in an
// application that has been running. Medians and the spread (lowest, highest) of the rounds.
#include "ServiceProcess.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/RootViewController.h"
#include "model/CoverStore.h"
#include "platform/OperationQueue.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "screens/browse/FeedViewController.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

#include "cVelmorSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velmor;

namespace {

size_t discard(char *, size_t size, size_t count, void *) {
    return size * count;
}

// The median time of a few requests of one small API reply over one kept connection.
double roundTripMs(const std::string &url, const std::string &token, const std::string &ca) {
    CURL *curl = curl_easy_init();
    if (!curl)
        return -1;
    const std::string header = "Authorization: OAuth " + token;
    curl_slist *headers = curl_slist_append(nullptr, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    std::vector<double> times;
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer clock;
        clock.start();
        const bool ok = curl_easy_perform(curl) == CURLE_OK;
        if (ok && i > 0) // the first one also makes the connection
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (times.empty())
        return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Round {
    double firstRowsMs = -1;
    double coversMs = -1; // every row in view with its cover
    int rowsInView = 0;
    int coveredInView = 0;
    int transfers = 0;
};

FeedViewController *feedOf(AppDelegate &app) {
    RootViewController *root = app.window()->rootViewController();
    auto *navigation = qobject_cast<NavigationController *>(root->viewControllers().front());
    return navigation ? qobject_cast<FeedViewController *>(navigation->topViewController())
                      : nullptr;
}

// Rows on screen, and how many of them show a cover.
std::pair<int, int> rowsAndCovers(FeedViewController &feed) {
    TableView *table = feed.tableView();
    const std::optional<std::pair<int, int>> rows = table->flatRowsInView();
    if (!rows)
        return {0, 0};
    int shown = 0, covered = 0;
    for (int row = rows->first; row <= rows->second; ++row) {
        TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath{0, row});
        if (!cell)
            continue;
        ++shown;
        if (!cell->imageView()->image().isNull())
            ++covered;
    }
    return {shown, covered};
}

Round runRound(QApplication &app, int round) {
    Round result;
    QTemporaryDir profile;
    Profile::setDirectory(profile.path());
    CoverStore::memoryCache().clear(); // no cover of an earlier round is in memory either
    const int transfersBefore = CoverStore::shared().transfersMade();

    QElapsedTimer clock;
    clock.start();
    auto delegate = std::make_unique<AppDelegate>();
    delegate->applicationDidFinishLaunching();
    FeedViewController *feed = feedOf(*delegate);
    if (!feed)
        return result;
    // One check a millisecond; the covers are done once every row in view has one and the
    // load has ended (no rows still to come into view).
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (feed->numberOfRowsInSection(0) > 0 && result.firstRowsMs < 0)
            result.firstRowsMs = now;
        const auto [shown, covered] = rowsAndCovers(*feed);
        if (covered > result.coveredInView)
            result.coversMs = now;
        result.rowsInView = shown;
        result.coveredInView = covered;
    });
    ticker.start();
    while (clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    ticker.stop();
    if (result.coveredInView < result.rowsInView)
        result.coversMs = -1;
    result.transfers = CoverStore::shared().transfersMade() - transfersBefore;
    delegate->applicationWillTerminate();
    delegate.reset();
    if (round == 0)
        std::fprintf(stderr, "feed_open_bench: %d rows in view\n", result.rowsInView);
    return result;
}

struct Spread {
    double median = -1, low = -1, high = -1;
};

Spread spreadOf(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

int fail(const char *what) {
    std::fprintf(stderr, "feed_open_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 7;
    int delayMs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--delay-ms") == 0 && i + 1 < argc)
            delayMs = std::max(0, std::atoi(argv[++i]));
        else if (std::atoi(argv[i]) > 0)
            rounds = std::atoi(argv[i]);
        else
            return fail("usage: feed_open_bench [rounds] [--delay-ms MS]");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMOR_TOKEN_STORE", "file");
    qputenv("VELMOR_AUDIO_OUTPUT", "null");
    qputenv("QT_LOGGING_RULES", "velmor.debug=false;velmor.info=false");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"); // never the user's bus
    QApplication app(argc, argv);

    test::Service service;
    if (!service.running())
        return fail("velmor-service did not start");
    const std::string token = service.signIn();
    if (token.empty())
        return fail("the demo listener's sign-in failed");
    if (delayMs > 0 && !service.addFault("*=latency:ms=" + std::to_string(delayMs)))
        return fail("the service took no delay");
    for (auto [setting, name] : {std::pair{C_VELMOR_API_BASE, "VELMOR_API_BASE"},
                                 std::pair{C_VELMOR_OAUTH_HOST, "VELMOR_OAUTH_HOST"},
                                 std::pair{C_VELMOR_CLIENT_ID, "VELMOR_CLIENT_ID"},
                                 std::pair{C_VELMOR_CA_FILE, "VELMOR_CA_FILE"}})
        c_velmor_set_setting(setting, service.setting(name).c_str());
    const double rttMs = roundTripMs(service.setting("VELMOR_API_BASE") + "/account/status", token,
                                     service.setting("VELMOR_CA_FILE"));

    // The token as a sign-in stores it, in the store of every round's profile.
    bool loaded = false;
    UserDefaults::standard().load([&] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    UserDefaults::standard().setToken(QString::fromStdString(token));

    std::vector<Round> results;
    runRound(app, -1); // warms the library, the fonts and the transfer library
    for (int round = 0; round < rounds; ++round)
        results.push_back(runRound(app, round));

    std::vector<double> first, covers, transfers;
    int incomplete = 0;
    for (const Round &r : results) {
        first.push_back(r.firstRowsMs);
        covers.push_back(r.coversMs);
        transfers.push_back(r.transfers);
        incomplete += r.coversMs < 0;
    }
    const Spread firstSpread = spreadOf(first), coverSpread = spreadOf(covers);
    const double firstBudget = 3 * rttMs + 50;
    std::printf("%d rounds, %d ms added to every reply: one round trip %.1f ms\n", rounds, delayMs,
                rttMs);
    std::printf("first rows       %7.1f ms (%.1f to %.1f)  goal at most %.0f ms: %s\n",
                firstSpread.median, firstSpread.low, firstSpread.high, firstBudget,
                firstSpread.median >= 0 && firstSpread.median <= firstBudget ? "met" : "missed");
    std::printf("covers in view   %7.1f ms (%.1f to %.1f)  goal at most 300 ms: %s%s\n",
                coverSpread.median, coverSpread.low, coverSpread.high,
                coverSpread.median >= 0 && coverSpread.median <= 300 ? "met" : "missed",
                incomplete ? " (some rounds never had every cover)" : "");
    std::printf("cover transfers  %7.0f a round\n", spreadOf(transfers).median);
    std::fflush(stdout);
    std::_Exit(0);
}
