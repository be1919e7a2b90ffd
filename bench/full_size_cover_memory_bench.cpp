// Resident memory of a play queue whose items have each had their full-size cover fetched (as
// the player does for every track it starts), after 5 and after 100 distinct tracks, against the
// stand-in service. The covers are fetched once into the profile's cache first, so both counts
// measure what the items keep, not the transfers.
//
//   full_size_cover_memory_bench
//
// The source builds against older trees too (it uses only Item), so bench/track_list_open.sh's
// way of running two builds side by side serves here as well.
#include "ServiceProcess.h"

#include "model/Item.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"

#include "cVelmorSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace velmor;

namespace {

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The full-size cover of track id, as the player asks for it.
bool fetchArt(const std::shared_ptr<Item> &item) {
    bool done = false;
    item->prepareImage([&](const std::shared_ptr<Item> &) { done = true; });
    return waitUntil([&] { return done; });
}

std::shared_ptr<Item> trackItem(int id, const QString &token) {
    auto item = Item::create();
    item->setItemId(QString::number(id));
    item->setToken(token);
    return item;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMOR_TOKEN_STORE", "file");
    qputenv("QT_LOGGING_RULES", "velmor.debug=false;velmor.info=false");
    QApplication app(argc, argv);
    constexpr int kFew = 5, kMany = 100, kFirstTrackId = 10001;

    test::Service service({"--tracks", "200"});
    if (!service.running())
        return std::fprintf(stderr, "velmor-service did not start\n"), 1;
    const QString token = QString::fromStdString(service.signIn());
    QTemporaryDir profile;
    Profile::setDirectory(profile.path());
    for (auto [setting, name] : {std::pair{C_VELMOR_API_BASE, "VELMOR_API_BASE"},
                                 std::pair{C_VELMOR_OAUTH_HOST, "VELMOR_OAUTH_HOST"},
                                 std::pair{C_VELMOR_CLIENT_ID, "VELMOR_CLIENT_ID"},
                                 std::pair{C_VELMOR_CA_FILE, "VELMOR_CA_FILE"}})
        c_velmor_set_setting(setting, service.setting(name).c_str());
    bool loaded = false;
    UserDefaults::standard().load([&] { loaded = true; });
    waitUntil([&] { return loaded; });

    // Into the cache first, by items that then go.
    for (int i = 0; i < kMany; ++i)
        if (!fetchArt(trackItem(kFirstTrackId + i, token)))
            return std::fprintf(stderr, "no full-size cover for track %d\n", kFirstTrackId + i), 1;

    std::vector<std::shared_ptr<Item>> queue;
    const double before = residentMiB();
    double afterFew = 0;
    QSize size;
    for (int i = 0; i < kMany; ++i) {
        queue.push_back(trackItem(kFirstTrackId + i, token));
        fetchArt(queue.back());
        if (std::optional<QImage> art = queue.back()->artImage())
            size = art->size();
        if (i + 1 == kFew)
            afterFew = residentMiB();
    }
    const double afterMany = residentMiB();
    std::printf("cover %dx%d rss_before_MiB %.0f after_%d_tracks_MiB %.0f (+%.1f) "
                "after_%d_tracks_MiB %.0f (+%.1f) per_extra_track_MB %.2f\n",
                size.width(), size.height(), before, kFew, afterFew, afterFew - before, kMany,
                afterMany, afterMany - before,
                (afterMany - afterFew) * 1.048576 / double(kMany - kFew));
    std::fflush(stdout);
    std::_Exit(0);
}
