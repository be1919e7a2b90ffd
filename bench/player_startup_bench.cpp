// Start-up cost of the player engine module: a five-tab Qt window brought up with and without
// opening the module (which maps libmpv and its libraries), all measured in the same run.
//
//   player_startup_bench [rounds]
//
// Each round starts this program once per variant as a child process and measures, from the
// parent, the wall time from fork() to the child's event loop running with the window shown,
// and the child's peak resident set (wait4). Variants:
//   window           the window alone
//   module at start  the module opened before the window shows (what linking it would cost)
//   module preloaded the window first, then the module opened on a worker thread
// For the preloaded variant the child also reports how long the module took to open in the
// background and how long the first player engine took to make on the main thread afterwards.
#include "platform/MpvModule.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Variant { Window, ModuleAtStart, ModulePreloaded };
constexpr const char *kVariantNames[] = {"window", "module at start", "module preloaded"};

void showWindow(QMainWindow &window) {
    auto *tabs = new QTabWidget;
    tabs->setTabPosition(QTabWidget::South);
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

// Child: brings the window up, writes "ready" to fd once the event loop runs, then, for the
// preloaded variant, "loaded <ms to open> <ms to make an engine>", and exits.
int runChild(Variant variant, int fd) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "player_startup_bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QString error;
    if (variant == Variant::ModuleAtStart && !velmor::MpvModule::shared().ensureLoaded(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QMainWindow window;
    showWindow(window);
    QTimer::singleShot(0, [&] {
        dprintf(fd, "ready\n");
        if (variant != Variant::ModulePreloaded) {
            app.quit();
            return;
        }
        QElapsedTimer opening;
        opening.start();
        velmor::MpvModule::shared().preloadInBackground();
        // Poll rather than block, so the event loop keeps running as it would in the client.
        auto *poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll, opening] {
            if (!velmor::MpvModule::shared().hasFinishedLoading())
                return;
            poll->stop();
            QString why;
            if (!velmor::MpvModule::shared().ensureLoaded(&why)) {
                std::fprintf(stderr, "%s\n", qPrintable(why));
                app.exit(1);
                return;
            }
            const double openMs = static_cast<double>(opening.nsecsElapsed()) / 1e6;
            QElapsedTimer making;
            making.start();
            velmor::PlayerBackend::Options options;
            options.audioOutput = "null";
            auto engine = velmor::MpvModule::shared().createBackend(options, &why);
            const double makeMs = static_cast<double>(making.nsecsElapsed()) / 1e6;
            if (!engine) {
                std::fprintf(stderr, "%s\n", qPrintable(why));
                app.exit(1);
                return;
            }
            dprintf(fd, "loaded %.2f %.2f\n", openMs, makeMs);
            app.quit();
        });
        poll->start(1);
    });
    return app.exec();
}

struct Sample {
    double readyMs = 0;
    double peakMiB = 0;
    double openMs = 0; // preloaded variant: module opening in the background
    double makeMs = 0; // preloaded variant: first engine on the main thread
};

bool runOnce(const char *self, Variant variant, Sample &sample) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const auto started = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const std::string variantArg = std::to_string(static_cast<int>(variant));
        const std::string fdArg = std::to_string(pipeFds[1]);
        execl(self, self, "--child", variantArg.c_str(), fdArg.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    FILE *from = fdopen(pipeFds[0], "r");
    char line[128];
    bool ready = false;
    while (std::fgets(line, sizeof line, from)) {
        if (std::strncmp(line, "ready", 5) == 0) {
            sample.readyMs = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
            ready = true;
        } else if (std::strncmp(line, "loaded", 6) == 0) {
            std::sscanf(line + 6, "%lf %lf", &sample.openMs, &sample.makeMs);
        }
    }
    std::fclose(from);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    sample.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return ready && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(static_cast<Variant>(std::atoi(argv[2])), std::atoi(argv[3]));

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const Variant variants[] = {Variant::Window, Variant::ModuleAtStart, Variant::ModulePreloaded};
    std::vector<Sample> samples[3];
    // Interleaved, and in a rotating order, so that a disturbance of the machine (or the tear-down
    // of the previous child) spreads over all variants alike. The first round warms the page
    // cache and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            const Variant variant = variants[(round + i) % 3];
            Sample sample;
            if (!runOnce(argv[0], variant, sample)) {
                std::fprintf(stderr, "the %s child failed\n",
                             kVariantNames[static_cast<int>(variant)]);
                return 1;
            }
            if (round > 0)
                samples[static_cast<int>(variant)].push_back(sample);
        }
    }

    std::printf("%d rounds, medians\n", rounds);
    std::printf("%-18s %14s %14s\n", "variant", "start (ms)", "peak RSS (MiB)");
    for (Variant variant : variants) {
        const auto &list = samples[static_cast<int>(variant)];
        std::vector<double> ready, peak;
        for (const Sample &s : list) {
            ready.push_back(s.readyMs);
            peak.push_back(s.peakMiB);
        }
        std::printf("%-18s %14.1f %14.1f\n", kVariantNames[static_cast<int>(variant)],
                    median(ready), median(peak));
    }
    std::vector<double> open, make;
    for (const Sample &s : samples[static_cast<int>(Variant::ModulePreloaded)]) {
        open.push_back(s.openMs);
        make.push_back(s.makeMs);
    }
    std::printf("module preloaded: opened on a worker in %.1f ms after the window showed; first "
                "engine made in %.1f ms\n",
                median(open), median(make));
    return 0;
}
