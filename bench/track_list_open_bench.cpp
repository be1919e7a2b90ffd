// Opening a playlist of N tracks through the track list screen, against velmor-service on
// loopback, offscreen: the time to the first rows and to every row, the main thread's longest
// stretch without turning its event loop, resident memory before, with the list open and a few
// seconds after leaving it, the peak while it loaded, and the cover transfers and files the list
// made. Beside it, in the same run, the time to fetch the very reply the screen reads and cJSON
// alone parsing it: the floor for any client. The main thread's gaps are counted from the first
// turn of its event loop after the window showed, while the rows arrive.
//
//   track_list_open_bench N [--settle-ms MS]
//
// One line of figures per run; bench/track_list_open.sh alternates runs of two builds (the one
// before a change and the one after) so that both are measured in one sitting. The source builds
// against either: what only the newer one has is read where it exists.
#include "ServiceProcess.h"

#include "model/Item.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "screens/browse/TrackListViewController.h"
#if __has_include("app/ReplyLimit.h")
#include "app/ReplyLimit.h"
#define VELMOR_BENCH_HAS_REPLY_LIMIT_SETTING 1
#endif
#if __has_include("screens/AppServices.h")
#include "StandaloneServices.h"
#define VELMOR_BENCH_HAS_APP_SERVICES 1
#endif
#if __has_include("model/CoverStore.h")
#include "model/CoverStore.h"
#define VELMOR_BENCH_HAS_COVER_STORE 1
#endif

#include "cVelmorSettings.h"
#include <cjson/cJSON.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

using namespace velmor;

namespace {

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

size_t appendBody(char *data, size_t size, size_t count, void *out) {
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

std::string getBody(const std::string &url, const std::string &token, const std::string &ca) {
    std::string body;
    CURL *curl = curl_easy_init();
    if (!curl)
        return body;
    const std::string header = "Authorization: OAuth " + token;
    curl_slist *headers = curl_slist_append(nullptr, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(curl) != CURLE_OK)
        body.clear();
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return body;
}

// The best of three parses of the reply, in milliseconds.
double cjsonParseMs(const std::string &body) {
    double best = 1e12;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        cJSON *document = cJSON_ParseWithLength(body.data(), body.size());
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!document)
            return -1;
        cJSON_Delete(document);
        best = std::min(best, ms);
    }
    return best;
}

// The most resident memory since the peak was last reset, as the kernel counts it.
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0; // in kB
    return -1;
}

// Starts the peak again from what is resident now, so that it is the load's own.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

int countFiles(const QString &folder) {
    return int(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
}

int fail(const char *what) {
    std::fprintf(stderr, "track_list_open_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    const int tracks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    int settleMs = 3000;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--settle-ms")
            settleMs = std::max(0, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMOR_TOKEN_STORE", "file");
    qputenv("QT_LOGGING_RULES", "velmor.debug=false;velmor.info=false");
    QApplication app(argc, argv);

    test::Service service({"--tracks", std::to_string(std::min(tracks, 100000))});
    if (!service.running())
        return fail("velmor-service did not start");
    const std::string token = service.signIn();
    if (token.empty())
        return fail("the demo listener's sign-in failed");
    const std::string base = service.setting("VELMOR_API_BASE");
    const std::string made = service
                                 .postForm(base + "/debug/playlists/make",
                                           "title=bench&tracks=" + std::to_string(tracks))
                                 .body;
    cJSON *madeJson = cJSON_Parse(made.c_str());
    const cJSON *result = madeJson ? cJSON_GetObjectItem(madeJson, "result") : nullptr;
    const int uid = result ? cJSON_GetObjectItem(result, "uid")->valueint : 0;
    const int kind = result ? cJSON_GetObjectItem(result, "kind")->valueint : 0;
    cJSON_Delete(madeJson);
    if (uid == 0)
        return fail("the service made no playlist");

    // The same reply the screen will read, fetched, then parsed by cJSON alone.
    QElapsedTimer fetching;
    fetching.start();
    std::string body =
        getBody(base + "/users/" + std::to_string(uid) + "/playlists/" + std::to_string(kind),
                token, service.setting("VELMOR_CA_FILE"));
    const double fetchMs = double(fetching.nsecsElapsed()) / 1e6;
    const double parseMs = cjsonParseMs(body);
    const size_t replyBytes = body.size();
    // What the bench itself read and parsed is not the client's: gone before the figures start.
    std::string().swap(body);
    malloc_trim(0);

    QTemporaryDir profile;
    Profile::setDirectory(profile.path());
    for (auto [setting, name] : {std::pair{C_VELMOR_API_BASE, "VELMOR_API_BASE"},
                                 std::pair{C_VELMOR_OAUTH_HOST, "VELMOR_OAUTH_HOST"},
                                 std::pair{C_VELMOR_CLIENT_ID, "VELMOR_CLIENT_ID"},
                                 std::pair{C_VELMOR_CA_FILE, "VELMOR_CA_FILE"}})
        c_velmor_set_setting(setting, service.setting(name).c_str());
    bool loaded = false;
    UserDefaults::standard().load([&] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    UserDefaults::standard().setToken(QString::fromStdString(token));
#ifdef VELMOR_BENCH_HAS_REPLY_LIMIT_SETTING
    applyReplyLimitSetting(); // as the application does at its start
#endif

    auto parent = Item::create();
    parent->setTitle(QStringLiteral("bench"));
    parent->setItemType(Item::Playlist);
    parent->setUid(uid);
    parent->setKind(kind);

    const double residentBefore = residentMiB();
    resetPeakResident();
    QElapsedTimer clock;
    double firstMs = -1, allMs = -1, longestGapMs = 0, lastTickMs = 0, residentOpen = 0;
    const double timeoutMs = 120000;
#ifdef VELMOR_BENCH_HAS_APP_SERVICES
    StandaloneServices services; // a screen on its own: no player, no sign-in to show
    auto *screen = new TrackListViewController(parent, services);
#else
    auto *screen = new TrackListViewController(parent);
#endif
    clock.start();
    screen->view()->resize(1000, 700);
    screen->view()->show();

    // A timer that wants to run every millisecond: the longest gap between its runs is the
    // longest stretch the main thread spent on something else.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longestGapMs = std::max(longestGapMs, now - lastTickMs);
        lastTickMs = now;
        const int rows = screen->numberOfRowsInSection(0);
        if (rows > 0 && firstMs < 0)
            firstMs = now;
        if (rows >= tracks && allMs < 0)
            allMs = now;
    });
    // The window's first polish and paint are start-up, not loading: the gaps count from the
    // first turn of the event loop after it.
    QCoreApplication::processEvents();
    lastTickMs = double(clock.nsecsElapsed()) / 1e6;
    ticker.start();
    while (allMs < 0 && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double busyUntilMs = double(clock.nsecsElapsed()) / 1e6;
    // Covers of the rows in view, and what the list goes on doing once every row is in.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    ticker.stop();
    // Steady: a second after every row came (or when the wait ended without them).
    residentOpen = residentMiB();
    const double residentPeak = peakResidentMiB();
    const int rowsShown = screen->numberOfRowsInSection(0);
    const QString thumbnails =
        Files::appendingPathComponent(Files::cachesDirectory(), QStringLiteral("thumbnails"));
    int transfers = -1;
#ifdef VELMOR_BENCH_HAS_COVER_STORE
    transfers = CoverStore::shared().transfersMade();
#endif

    // Leaving the list: the screen goes, as a back step discards it.
    delete screen;
    settle.restart();
    while (settle.elapsed() < settleMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const double residentAfter = residentMiB();
    const int files = countFiles(thumbnails);

    std::printf(
        "tracks %d reply_MB %.1f fetch_ms %.0f cjson_ms %.1f first_ms %.0f all_ms %.0f rows %d "
        "all_vs_cjson %.1fx longest_main_gap_ms %.0f rss_before_MiB %.0f "
        "rss_open_MiB %.0f (+%.0f) rss_peak_MiB %.0f rss_after_leave_MiB %.0f (+%.0f) "
        "cover_transfers %d "
        "cover_files %d%s\n",
        tracks, double(replyBytes) / 1e6, fetchMs, parseMs, firstMs, allMs, rowsShown,
        allMs > 0 && parseMs > 0 ? allMs / parseMs : -1.0, longestGapMs, residentBefore,
        residentOpen, residentOpen - residentBefore, residentPeak, residentAfter,
        residentAfter - residentBefore, transfers, files,
        allMs < 0 ? (busyUntilMs >= timeoutMs ? " NOT-OPEN(timeout)" : " NOT-OPEN") : "");
    std::fflush(stdout);
    // The items' own fetches may still run; the process ends without waiting for them.
    std::_Exit(0);
}
