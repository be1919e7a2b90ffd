// Time from choosing a track to its first audio: the playback controller's addToTopAndPlay()
// until its playback state becomes playing, against libmpv opening the same audio directly,
// all in one run, on the silent audio output, against a velmor-service this benchmark runs.
//
//   first_audio_bench [rounds]
//
// Cases, each round running the client and the baseline in a rotating order:
//   cached     the item has its file in the cache; the baseline opens that file
//   uncached   a track never played before, every reply of the service 20 ms late (switched on
//              through its control path); the client resolves the address and streams, the
//              baseline opens the final signed address the resolution gives
//   engine     the first choice after start: a new controller makes its engine at the choice
//              (the module is open already, as the client preloads it); the baseline makes its
//              mpv core too, then opens the cached file
// The controller's "playing" comes when the engine has opened the content (mpv's file-loaded);
// the baseline is timed to the same event, and also to mpv's playback restart, when the first
// samples go out. Between choices the pending prefetch is dropped, as if the listener had heard
// the track longer than its delay. The first round is a warm-up and is not counted.
#include "ServiceProcess.h"

#include "model/Item.h"
#include "platform/MoviePlayerController.h"
#include "platform/MpvModule.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/Profile.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"

#include "cVelmorSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using velmor::Item;
using velmor::MoviePlayerController;
using velmor::PlayerController;

namespace {

constexpr int kTimeoutMs = 20000;
constexpr int kFirstTrackId = 10001; // the stand-in's first track
const char *const kLatencyRule = "*=latency:ms=20";

// The client's log (and the library's request lines on stdout) go to a file, so the figures
// stand alone on the terminal; the file is kept, and named, only when something failed.
std::string g_logPath;
FILE *g_out = stdout;

void sendLogToFile() {
    g_logPath = (std::filesystem::temp_directory_path() /
                 ("first_audio_bench-" + std::to_string(getpid()) + ".log"))
                    .string();
    const int fd = open(g_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    std::fflush(stdout);
    if (FILE *report = fdopen(dup(STDOUT_FILENO), "w"))
        g_out = report;
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

int fail(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(g_out, format, arguments);
    va_end(arguments);
    std::fprintf(g_out, "the client's log: %s\n", g_logPath.c_str());
    return 1;
}

double msSince(const QElapsedTimer &clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until done() holds or the timeout passes; false on the timeout.
bool waitFor(const std::function<bool()> &done, int timeoutMs = kTimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::shared_ptr<Item> trackItem(int id, const std::string &token) {
    auto item = Item::create();
    item->setItemId(QString::number(id));
    item->setToken(QString::fromStdString(token));
    item->setTitle(QStringLiteral("Трек %1").arg(id));
    item->setSubtitle(QStringLiteral("Исполнитель"));
    return item;
}

// ---- the client --------------------------------------------------------------------------------

struct ClientTimes {
    double playingMs = -1; // the playback state became playing
    double returnMs = -1;  // addToTopAndPlay() returned: the main thread's own share
};

// addToTopAndPlay() until the playback state is playing; -1 when it failed or timed out.
ClientTimes chooseAndTime(PlayerController &player, const std::shared_ptr<Item> &item) {
    QEventLoop loop;
    double ms = -1;
    bool finished = false;
    QElapsedTimer clock;
    auto playing = QObject::connect(
        &player, &MoviePlayerController::playbackStateDidChange, &loop, [&](int state) {
            if (state == MoviePlayerController::PlaybackStatePlaying && ms < 0) {
                ms = msSince(clock);
                loop.quit();
            }
        });
    auto failed = QObject::connect(&player, &MoviePlayerController::playbackDidFinish, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    player.addToTopAndPlay(item, {});
    const double returnMs = msSince(clock);
    if (ms < 0 && !finished)
        loop.exec();
    QObject::disconnect(playing);
    QObject::disconnect(failed);
    // Done with this choice: no prefetch left pending for the next one, and the stop's finish
    // delivered before it.
    player.stop();
    if (std::shared_ptr<velmor::Timer> prefetch = player.downloadPlaylist())
        prefetch->invalidate();
    settle(30);
    return {ms, returnMs};
}

// ---- the baseline: libmpv on its own --------------------------------------------------------

// An mpv core set up as the client's engine is: an audio player only, https verified.
mpv_handle *makeCore(const std::string &caFile) {
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return nullptr;
    const std::pair<const char *, std::string> options[] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"terminal", "no"},
        {"vid", "no"},
        {"idle", "yes"},
        {"ao", "null"},
        {"tls-verify", "yes"},
        {"tls-ca-file", caFile},
    };
    for (const auto &[name, value] : options)
        mpv_set_option_string(mpv, name, value.c_str());
    if (mpv_initialize(mpv) < 0) {
        mpv_terminate_destroy(mpv);
        return nullptr;
    }
    return mpv;
}

struct DirectTimes {
    double loadedMs = -1;  // file-loaded: what the controller calls playing
    double restartMs = -1; // playback restart: the first samples go to the output
};

// loadfile until the file is loaded and playback restarts; then stopped again.
DirectTimes openDirect(mpv_handle *mpv, const std::string &target,
                       const QElapsedTimer *since = nullptr) {
    DirectTimes times;
    QElapsedTimer clock;
    clock.start();
    const QElapsedTimer &from = since ? *since : clock;
    const char *load[] = {"loadfile", target.c_str(), "replace", nullptr};
    if (mpv_command(mpv, load) < 0)
        return times;
    while (times.restartMs < 0 && clock.elapsed() < kTimeoutMs) {
        mpv_event *event = mpv_wait_event(mpv, 1.0);
        if (event->event_id == MPV_EVENT_FILE_LOADED)
            times.loadedMs = msSince(from);
        else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && times.loadedMs >= 0)
            times.restartMs = msSince(from);
        else if (event->event_id == MPV_EVENT_END_FILE)
            break;
    }
    const char *stop[] = {"stop", nullptr};
    mpv_command(mpv, stop);
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 2000) {
        const mpv_event_id id = mpv_wait_event(mpv, 0.5)->event_id;
        if (id == MPV_EVENT_END_FILE || id == MPV_EVENT_NONE)
            break;
    }
    return times;
}

// ---- figures ---------------------------------------------------------------------------------

struct Series {
    std::vector<double> client, returned, loaded, restart;
};

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printCase(const char *name, const Series &series, double goal) {
    const double client = median(series.client);
    const double loaded = median(series.loaded);
    const double ratio = client / loaded;
    std::fprintf(g_out,
                 "%-9s client %6.1f ms (addToTopAndPlay returned after %5.1f)   libmpv: loaded "
                 "%6.1f ms, first samples %6.1f ms   ratio %.2fx",
                 name, client, median(series.returned), loaded, median(series.restart), ratio);
    if (goal > 0)
        std::fprintf(g_out, " (goal at most %.1fx: %s)", goal, ratio <= goal ? "met" : "missed");
    std::fprintf(g_out, "\n");
}

bool record(Series &series, bool counted, const ClientTimes &client, const DirectTimes &direct) {
    if (client.playingMs < 0 || direct.loadedMs < 0 || direct.restartMs < 0)
        return false;
    if (counted) {
        series.client.push_back(client.playingMs);
        series.returned.push_back(client.returnMs);
        series.loaded.push_back(direct.loadedMs);
        series.restart.push_back(direct.restartMs);
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    sendLogToFile();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMOR_TOKEN_STORE", "file");
    QApplication app(argc, argv);

    velmor::test::Service service({"--tracks", std::to_string(2 * rounds + 10)});
    if (!service.running()) {
        return fail("velmor-service did not start\n");
    }
    const std::string token = service.signIn();
    if (token.empty()) {
        return fail("the demo listener's sign-in failed\n");
    }
    QTemporaryDir profile;
    velmor::Profile::setDirectory(profile.path());
    for (auto [setting, name] : {std::pair{C_VELMOR_API_BASE, "VELMOR_API_BASE"},
                                 std::pair{C_VELMOR_OAUTH_HOST, "VELMOR_OAUTH_HOST"},
                                 std::pair{C_VELMOR_CLIENT_ID, "VELMOR_CLIENT_ID"},
                                 std::pair{C_VELMOR_CA_FILE, "VELMOR_CA_FILE"}})
        c_velmor_set_setting(setting, service.setting(name).c_str());
    MoviePlayerController::setDefaultAudioOutput(QStringLiteral("null"));
    bool loaded = false;
    velmor::UserDefaults::standard().load([&] { loaded = true; });
    QString error;
    if (!waitFor([&] { return loaded; }) || !velmor::MpvModule::shared().ensureLoaded(&error)) {
        return fail("no settings or no engine module: %s\n", qPrintable(error));
    }
    const std::string caFile = service.setting("VELMOR_CA_FILE");

    PlayerController player;
    mpv_handle *core = makeCore(caFile);
    if (!core) {
        return fail("mpv would not start\n");
    }

    // The cached track: fetched into the cache as the prefetch would have done.
    std::shared_ptr<Item> cached = trackItem(kFirstTrackId, token);
    bool fetched = false;
    cached->downloadFile([&](const std::shared_ptr<Item> &) { fetched = true; });
    if (!waitFor([&] { return fetched; }) || !cached->hasFile() || !cached->trackPath()) {
        return fail("the cached track could not be fetched\n");
    }
    const std::string cachedPath = cached->trackPath()->toStdString();

    Series cachedSeries, engineSeries, uncachedSeries;
    for (int round = 0; round <= rounds; ++round) {
        const bool counted = round > 0;
        ClientTimes client;
        DirectTimes direct;
        for (int i = 0; i < 2; ++i) {
            if ((round + i) % 2 == 0)
                client = chooseAndTime(player, cached);
            else
                direct = openDirect(core, cachedPath);
        }
        if (!record(cachedSeries, counted, client, direct)) {
            return fail("cached round %d failed\n", round);
        }

        // The first choice after start: engine and core made inside the timed span.
        for (int i = 0; i < 2; ++i) {
            if ((round + i) % 2 == 0) {
                auto fresh = std::make_unique<PlayerController>();
                client = chooseAndTime(*fresh, cached);
                fresh.reset();
                velmor::NowPlayingInfoCenter::defaultCenter().followPlayer(&player);
            } else {
                QElapsedTimer clock;
                clock.start();
                mpv_handle *fresh = makeCore(caFile);
                direct = fresh ? openDirect(fresh, cachedPath, &clock) : DirectTimes{};
                if (fresh)
                    mpv_terminate_destroy(fresh);
            }
        }
        if (!record(engineSeries, counted, client, direct)) {
            return fail("first-choice round %d failed\n", round);
        }
    }

    if (!service.addFault(kLatencyRule)) {
        return fail("the service refused the fault %s\n", kLatencyRule);
    }
    for (int round = 0; round <= rounds; ++round) {
        const int id = kFirstTrackId + 1 + round;
        // The final address, resolved once for the baseline (the client resolves on its own).
        std::shared_ptr<Item> probe = trackItem(id, token);
        bool resolved = false;
        probe->prepareDownloadURL([&](const std::shared_ptr<Item> &) { resolved = true; });
        if (!waitFor([&] { return resolved; }) || !probe->downloadURL() ||
            probe->downloadURL()->isFileUrl()) {
            return fail("track %d did not resolve\n", id);
        }
        const std::string address =
            probe->downloadURL()->qUrl().toString(QUrl::FullyEncoded).toStdString();
        ClientTimes client;
        DirectTimes direct;
        for (int i = 0; i < 2; ++i) {
            if ((round + i) % 2 == 0)
                client = chooseAndTime(player, trackItem(id, token));
            else
                direct = openDirect(core, address);
        }
        if (!record(uncachedSeries, round > 0, client, direct)) {
            return fail("uncached round %d failed\n", round);
        }
    }
    // What a choice of the cached track does on the main thread besides starting the engine:
    // the now-playing information reads the track's full-size cover from the cache there.
    std::vector<double> decodes;
    QSize coverSize;
    if (std::optional<QString> cover = cached->imagePath()) {
        for (int i = 0; i < 9; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QImage image(*cover);
            decodes.push_back(msSince(clock));
            coverSize = image.size();
        }
    }
    mpv_terminate_destroy(core);
    service.stop();
    std::remove(g_logPath.c_str());

    std::fprintf(g_out, "%d rounds on %ld cores, ao=null, medians\n", rounds,
                 sysconf(_SC_NPROCESSORS_ONLN));
    printCase("cached", cachedSeries, 1.2);
    printCase("uncached", uncachedSeries, 1.5);
    printCase("engine", engineSeries, 0);
    if (!decodes.empty())
        std::fprintf(g_out, "the cached track's full-size cover (%dx%d) takes %.1f ms to read\n",
                     coverSize.width(), coverSize.height(), median(decodes));
    std::fprintf(
        g_out,
        "(uncached: every reply of the service 20 ms late; engine: the first choice after start, "
        "engine and mpv core made in the span, cached file)\n");
    return 0;
}
