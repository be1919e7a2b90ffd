// Restoring a play queue of 1,000 items at start, against the start of the window itself, in
// the same run.
//
//   bench_queue_restore [rounds] [items]
//
// Each round starts this program once per variant as a child process and measures, from the
// parent, the wall time from fork() to the child's event loop running with a five-tab window
// shown. Variants:
//   window            the window alone: the start time the restore is compared with
//   window + restore  the playback controller asked to restore the queue file first (as the
//                     launch does), then the window
// The second child also reports how long restoreQueue() held the main thread and when the
// queue was in place. Last, the parent times the restore's work in one piece (reading the file
// and making the items, which restoreQueue() leaves to a worker), as if it ran on the main
// thread. The goal: restoring costs the start under 10 %.
#include "model/Item.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "playback/QueueArchive.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace velmor;

namespace {

enum class Variant { Window, WindowAndRestore };
constexpr const char *kVariantNames[] = {"window", "window + restore"};

void showWindow(QMainWindow &window) {
    auto *tabs = new QTabWidget;
    for (const char *title : {"Подборка", "Поиск", "Плеер", "Избранное", "Плейлисты"}) {
        auto *list = new QListWidget;
        for (int row = 0; row < 20; ++row)
            list->addItem(QStringLiteral("%1 %2").arg(QString::fromUtf8(title)).arg(row));
        tabs->addTab(list, QString::fromUtf8(title));
    }
    window.setCentralWidget(tabs);
    window.resize(400, 700);
    window.show();
}

// A queue as a listener builds it: tracks with Cyrillic texts and covers (their thumbnails in
// the cache, as the lists the tracks came from left them), a third of them with the audio cached.
void writeQueue(const QString &profile, int count) {
    Profile::setDirectory(profile);
    QImage thumbnail(100, 100, QImage::Format_RGB32);
    std::vector<QByteArray> items;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(200000 + i);
        auto item = Item::restore(
            std::nullopt, id, 0, QStringLiteral("Песня номер %1").arg(i),
            QStringLiteral("Исполнитель, Гость"), QStringLiteral("Альбом %1").arg(i / 12), i / 12,
            0, 0, Url::fromString(QStringLiteral("https://covers.example/%1/100x100").arg(id)),
            i % 3 == 0 ? Url::fromFilePath(QStringLiteral("/cache/tracks/%1.mp3").arg(id))
                       : std::optional<Url>(),
            i % 3 == 0, i % 3 == 0, std::nullopt, std::nullopt, false);
        items.push_back(QueueArchive::archivedItem(*item));
        thumbnail.fill(QColor::fromHsv(i % 360, 160, 200));
        Files::createDirectory(QFileInfo(*Item::create()->thumbnailPath()).absolutePath());
        auto cached = Item::create();
        cached->setItemId(id);
        thumbnail.save(*cached->thumbnailPath(), "PNG");
    }
    if (!QueueArchive(QueueArchive::defaultPath()).write(items, count / 2, 61.5)) {
        std::fprintf(stderr, "cannot write the queue file\n");
        std::exit(1);
    }
}

// The controller's own account of a restore, from its debug log line: the main thread's part.
double g_installMs = -1;
void readRestoreLine(QtMsgType, const QMessageLogContext &, const QString &message) {
    const int at = message.indexOf(QStringLiteral("ms reading on a worker, "));
    if (message.startsWith(QStringLiteral("queue of ")) && at > 0)
        g_installMs = message.mid(at + 24).section(QLatin1Char(' '), 0, 0).toDouble();
}

// Child: asks for the queue (second variant), brings the window up, writes "shown <µs the
// restoreQueue() call took>" to fd once the event loop runs, then (second variant) "restored
// <µs from the call to the queue in place> <items> <ms of the main thread putting it in place>"
// once the queue is in place, and exits.
int runChild(Variant variant, int fd, const QString &profile) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMOR_TOKEN_STORE", "file");
    int argc = 1;
    char name[] = "bench_queue_restore";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Profile::setDirectory(profile);
    // The launch reads the settings first, whatever comes after.
    UserDefaults::standard().load();
    long long callMicros = 0;
    std::unique_ptr<PlayerController> player;
    QElapsedTimer sinceCall;
    bool shown = false, restored = variant != Variant::WindowAndRestore;
    auto quitWhenDone = [&] {
        if (shown && restored)
            app.quit();
    };
    if (variant == Variant::WindowAndRestore) {
        QLoggingCategory::setFilterRules(QStringLiteral("velmor.debug=true"));
        qInstallMessageHandler(readRestoreLine);
        // No engine is made: the cue waits for the token store, after these measurements.
        player = std::make_unique<PlayerController>(
            [](QString *error) -> std::unique_ptr<PlayerBackend> {
                *error = QStringLiteral("no engine in the benchmark");
                return nullptr;
            });
        QObject::connect(player.get(), &PlayerController::queueRestored, player.get(), [&] {
            const long long micros = sinceCall.nsecsElapsed() / 1000;
            // The log line comes once the main thread's part is over, after this signal.
            QTimer::singleShot(0, [&, micros] {
                dprintf(fd, "restored %lld %zu %.3f\n", micros, player->playlist().size(),
                        g_installMs);
                restored = true;
                quitWhenDone();
            });
        });
        sinceCall.start();
        player->restoreQueue();
        callMicros = sinceCall.nsecsElapsed() / 1000;
    }
    QMainWindow window;
    showWindow(window);
    QTimer::singleShot(0, [&] {
        dprintf(fd, "shown %lld\n", callMicros);
        shown = true;
        quitWhenDone();
    });
    const int status = app.exec();
    player.reset(); // before the application object, as in the client
    return status;
}

struct Round {
    double wallMs = 0;      // fork to the window shown
    double callMs = 0;      // the restoreQueue() call
    double restoredMs = -1; // the call to the queue in place
    double installMs = -1;  // the main thread putting it in place
    size_t restored = 0;
};

Round runRound(Variant variant, const QString &profile) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::exit(1);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string fd = std::to_string(pipeFds[1]);
        std::string which = std::to_string(static_cast<int>(variant));
        std::string dir = profile.toStdString();
        execl("/proc/self/exe", "bench_queue_restore", "--child", which.c_str(), fd.c_str(),
              dir.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    Round round;
    FILE *lines = fdopen(pipeFds[0], "r");
    char line[128];
    bool shown = false;
    while (lines && std::fgets(line, sizeof line, lines)) {
        long long micros = 0;
        if (std::sscanf(line, "shown %lld", &micros) == 1) {
            round.wallMs = std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - started)
                               .count();
            round.callMs = static_cast<double>(micros) / 1000.0;
            shown = true;
        } else if (std::sscanf(line, "restored %lld %zu %lf", &micros, &round.restored,
                               &round.installMs) == 3) {
            round.restoredMs = static_cast<double>(micros) / 1000.0;
        }
    }
    if (lines)
        std::fclose(lines);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!shown || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s failed (status %d)\n",
                     kVariantNames[static_cast<int>(variant)], status);
        std::exit(1);
    }
    return round;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return runChild(static_cast<Variant>(std::atoi(argv[2])), std::atoi(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--prepare") == 0) { // a profile to look at a child in
        QCoreApplication app(argc, argv);
        writeQueue(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int items = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;

    QTemporaryDir profile;
    {
        int appArgc = 1;
        char *appArgv[] = {argv[0], nullptr};
        QCoreApplication app(appArgc, appArgv);
        writeQueue(profile.path(), items);
    }
    std::vector<double> window, withRestore, call, install, inPlace, inOnePiece;
    size_t restored = 0;
    runRound(Variant::WindowAndRestore, profile.path()); // warms the page cache for both
    for (int i = 0; i < rounds; ++i) {
        window.push_back(runRound(Variant::Window, profile.path()).wallMs);
        Round round = runRound(Variant::WindowAndRestore, profile.path());
        withRestore.push_back(round.wallMs);
        call.push_back(round.callMs);
        install.push_back(round.installMs);
        inPlace.push_back(round.restoredMs);
        restored = round.restored;
    }
    {
        int appArgc = 1;
        char *appArgv[] = {argv[0], nullptr};
        QCoreApplication app(appArgc, appArgv);
        Profile::setDirectory(profile.path());
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            QueueArchive::Contents contents = QueueArchive(QueueArchive::defaultPath()).read();
            inOnePiece.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (contents.items.size() != static_cast<size_t>(items))
                return 1;
        }
    }
    const double start = median(window);
    auto share = [&](double ms) { return 100.0 * ms / start; };
    std::printf("queue of %d items (%zu restored), median of %d rounds\n", items, restored, rounds);
    std::printf("  %-44s %8.1f ms\n", "start: window shown", start);
    std::printf("  %-44s %8.1f ms  (%+.1f %% of the start)\n",
                "start: window shown, queue restoring", median(withRestore),
                share(median(withRestore) - start));
    std::printf("  %-44s %8.2f ms  (%.1f %% of the start)\n",
                "restoreQueue() call on the main thread", median(call), share(median(call)));
    std::printf("  %-44s %8.2f ms  (%.1f %% of the start)\n",
                "putting it in place on the main thread", median(install), share(median(install)));
    std::printf("  %-44s %8.2f ms  (%.1f %% of the start; goal under 10 %%)\n",
                "main thread in all", median(call) + median(install),
                share(median(call) + median(install)));
    std::printf("  %-44s %8.1f ms\n", "queue in place after the call", median(inPlace));
    std::printf("  %-44s %8.1f ms  (%.1f %% of the start, were it on the main thread)\n",
                "restore work in one piece (worker)", median(inOnePiece),
                share(median(inOnePiece)));
    return 0;
}
