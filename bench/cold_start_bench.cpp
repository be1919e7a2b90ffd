// Cold start of the client with a stored token, against a bare five-tab Qt Widgets window, in
// the same run, both on the offscreen platform.
//
//   cold_start_bench [rounds]
//
// Each round starts, as child processes and in a rotating order:
//   velmor, token only    the real client with a fresh profile whose token file holds a token
//                         of the demo listener, and nothing else (as after a sign-in elsewhere)
//   velmor, earlier run   the same with a copy of the profile an earlier run of the client left
//                         behind (its settings, the account id among them, and its caches)
//   window                this program itself showing a bare five-tab window
// The clients run against a velmor-service this benchmark runs, on the silent audio output;
// VELMOR_REPORT_STARTUP makes them print one line when their window is first exposed, and the
// bare window reports its first exposure alike. Measured from the parent: the wall time from
// fork() to that line, for the clients the time until the MPRIS name is on the session bus, and
// the resident set 3 s after the start. The benchmark re-runs itself inside a private
// dbus-run-session, so the name is looked for on a bus of its own; without dbus-run-session the
// MPRIS figure is skipped. The first round warms the page cache and is not counted.
#include "BenchService.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY must name the velmor executable"
#endif

extern char **environ;

namespace {

constexpr int kResidentAfterMs = 3000;
const char *const kInSessionFlag = "--in-private-session";

// ---- the bare window (child) ----------------------------------------------------------------

class ExposureLine : public QObject {
  public:
    ExposureLine(QWindow *window, QElapsedTimer sinceMain)
        : QObject(window), m_sinceMain(sinceMain) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            std::printf("window shown %.1f ms after main\n",
                        static_cast<double>(m_sinceMain.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
        }
        return false;
    }

  private:
    QElapsedTimer m_sinceMain;
};

int runBareWindow(QElapsedTimer sinceMain) {
    int argc = 1;
    char name[] = "cold_start_bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QMainWindow window;
    auto *tabs = new QTabWidget;
    tabs->setTabPosition(QTabWidget::West);
    for (const char *title : {"Подборка", "Поиск", "Плеер", "Избранное", "Плейлисты"}) {
        auto *list = new QListWidget;
        for (int row = 0; row < 20; ++row)
            list->addItem(QStringLiteral("%1 %2").arg(QString::fromUtf8(title)).arg(row));
        tabs->addTab(list, QString::fromUtf8(title));
    }
    window.setCentralWidget(tabs);
    window.resize(900, 640);
    window.winId(); // the platform window, so the filter sees its first exposure
    new ExposureLine(window.windowHandle(), sinceMain);
    window.show();
    return app.exec(); // until the parent's SIGTERM
}

// ---- the parent -----------------------------------------------------------------------------

struct Sample {
    double shownMs = -1;
    double mainToShownMs = -1; // the child's own figure: from main() to the exposure
    double mprisMs = -1;
    double residentMiB = 0;     // VmRSS 3 s after the start
    double proportionalMiB = 0; // Pss at the same moment
};

double statusFieldMiB(const std::string &file, const char *field) {
    std::ifstream in(file);
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0)
            return std::atof(line.c_str() + length) / 1024.0;
    return 0;
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts argv with env, its stdout into a pipe and its stderr into stderrPath, and measures.
// Everything the child needs is prepared before fork(): this process has threads (the bus).
bool measure(std::vector<std::string> argv, std::vector<std::string> env,
             const std::string &stderrPath, bool watchBus, Sample &sample) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    const int errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char *> argp = pointers(argv);
    std::vector<char *> envp = pointers(env);

    QEventLoop loop;
    QElapsedTimer clock;
    // Alone on its private bus, the client takes the plain name (the instance suffix is only
    // for a second client).
    std::optional<QDBusServiceWatcher> watcher;
    if (watchBus) {
        watcher.emplace(QStringLiteral("org.mpris.MediaPlayer2.velmor"),
                        QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(&*watcher, &QDBusServiceWatcher::serviceRegistered, &loop, [&] {
            if (sample.mprisMs < 0)
                sample.mprisMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        });
    }

    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (errFd >= 0)
            dup2(errFd, STDERR_FILENO);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    if (errFd >= 0)
        close(errFd);
    if (child < 0) {
        close(out[0]);
        return false;
    }

    std::string pending;
    QSocketNotifier notifier(out[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char buffer[512];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            notifier.setEnabled(false);
            return;
        }
        pending.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (sample.shownMs < 0 && line.find("window shown") != std::string::npos) {
                sample.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                const size_t at = line.find("shown ");
                if (at != std::string::npos && line.size() > at + 6)
                    sample.mainToShownMs = std::atof(line.c_str() + at + 6);
            }
        }
    });
    const std::string statusPath = "/proc/" + std::to_string(child) + "/status";
    const std::string rollupPath = "/proc/" + std::to_string(child) + "/smaps_rollup";
    QTimer::singleShot(kResidentAfterMs, &loop, [&] {
        sample.residentMiB = statusFieldMiB(statusPath, "VmRSS:");
        sample.proportionalMiB = statusFieldMiB(rollupPath, "Pss:");
        loop.quit();
    });
    loop.exec();
    watcher.reset();

    kill(child, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 500 && !reaped; ++i) {
        reaped = waitpid(child, &status, WNOHANG) == child;
        if (!reaped)
            usleep(10000);
    }
    if (!reaped) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(out[0]);
    return sample.shownMs >= 0;
}

std::vector<std::string> baseEnvironment() {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("VELMOR_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

// A fresh profile whose token file holds the token, as the file store writes it.
std::optional<std::string> makeProfile(const std::string &token) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmor-bench-profile-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    const std::string privateDir = pattern + "/private";
    if (mkdir(privateDir.c_str(), 0700) != 0)
        return std::nullopt;
    const std::string tokenPath = privateDir + "/token";
    const int fd = open(tokenPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return std::nullopt;
    const bool written =
        write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
    close(fd);
    if (!written)
        return std::nullopt;
    return pattern;
}

double median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printTail(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    for (size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i)
        std::fprintf(stderr, "  | %s\n", lines[i].c_str());
}

int runBenchmark(const char *self, int rounds, bool privateBus) {
    int argc = 1;
    char name[] = "cold_start_bench";
    char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);

    const bool watchBus = privateBus && QDBusConnection::sessionBus().isConnected();
    if (!watchBus)
        std::printf(
            "no private session bus (dbus-run-session missing or failed): the MPRIS figure is "
            "skipped\n");

    velmor::bench::BenchService service;
    if (!service.ready()) {
        std::fprintf(stderr, "velmor-service did not start\n");
        return 1;
    }
    const std::string token = service.signIn();
    if (token.empty()) {
        std::fprintf(stderr, "the demo listener's sign-in failed\n");
        return 1;
    }

    std::vector<std::string> clientEnv = baseEnvironment();
    for (const std::string &setting : service.clientEnvironment())
        clientEnv.push_back(setting);
    clientEnv.push_back("VELMOR_TOKEN_STORE=file");
    clientEnv.push_back("VELMOR_AUDIO_OUTPUT=null");
    clientEnv.push_back("VELMOR_REPORT_STARTUP=1");
    if (!watchBus)
        clientEnv.push_back(
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"); // never the user's bus
    const std::vector<std::string> windowEnv = baseEnvironment();

    // A listener's later start: the profile an earlier run left (the account id among its
    // settings, the feed's covers in its cache), copied afresh for each start.
    std::optional<std::string> earlier = makeProfile(token);
    Sample unused;
    if (!earlier || !measure({VELMOR_BINARY, "--profile", *earlier}, clientEnv,
                             *earlier + "/stderr.log", false, unused)) {
        std::fprintf(stderr, "could not make the earlier run's profile\n");
        return 1;
    }

    enum Variant { FirstStart, LaterStart, BareWindow };
    std::vector<Sample> samples[3];
    for (int round = 0; round <= rounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            const auto variant = static_cast<Variant>((round + i) % 3);
            Sample sample;
            bool ok;
            if (variant == BareWindow) {
                ok = measure({self, "--bare-window"}, windowEnv, "/dev/null", false, sample);
                if (!ok)
                    std::fprintf(stderr, "the bare window child failed\n");
            } else {
                std::optional<std::string> profile = makeProfile(token);
                if (!profile) {
                    std::fprintf(stderr, "could not make a profile\n");
                    return 1;
                }
                std::error_code ignored;
                if (variant == LaterStart)
                    std::filesystem::copy(*earlier, *profile,
                                          std::filesystem::copy_options::recursive |
                                              std::filesystem::copy_options::overwrite_existing,
                                          ignored);
                const std::string log = *profile + "/stderr.log";
                ok = measure({VELMOR_BINARY, "--profile", *profile}, clientEnv, log, watchBus,
                             sample);
                if (!ok) {
                    std::fprintf(stderr, "velmor showed no window; its log:\n");
                    printTail(log);
                }
                std::filesystem::remove_all(*profile, ignored);
            }
            if (!ok)
                return 1;
            if (round > 0)
                samples[variant].push_back(sample);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(*earlier, ignored);
    const std::vector<Sample> &client = samples[FirstStart];
    const std::vector<Sample> &later = samples[LaterStart];
    const std::vector<Sample> &bare = samples[BareWindow];
    service.stop();

    auto column = [](const std::vector<Sample> &rows, double Sample::*field) {
        std::vector<double> values;
        for (const Sample &s : rows)
            values.push_back(s.*field);
        return median(values);
    };
    const double clientShown = column(client, &Sample::shownMs);
    const double bareShown = column(bare, &Sample::shownMs);
    std::printf("%d rounds on %ld cores, offscreen platform, medians\n", rounds,
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-28s %12s %18s %14s %14s\n", "", "shown (ms)", "of it in main (ms)",
                "RSS @3s (MiB)", "PSS @3s (MiB)");
    auto row = [&](const char *label, const std::vector<Sample> &rows) {
        std::printf("%-28s %12.1f %18.1f %14.1f %14.1f\n", label, column(rows, &Sample::shownMs),
                    column(rows, &Sample::mainToShownMs), column(rows, &Sample::residentMiB),
                    column(rows, &Sample::proportionalMiB));
    };
    row("velmor, token only", client);
    row("velmor, earlier run's profile", later);
    row("bare five-tab window", bare);
    const double ratio = clientShown / bareShown;
    std::printf("start ratio, token only: %.2fx (goal at most 1.5x: %s)\n", ratio,
                ratio <= 1.5 ? "met" : "missed");
    const double laterRatio = column(later, &Sample::shownMs) / bareShown;
    std::printf("start ratio, earlier run's profile: %.2fx (goal at most 1.5x: %s)\n", laterRatio,
                laterRatio <= 1.5 ? "met" : "missed");
    if (watchBus) {
        const double mpris = column(client, &Sample::mprisMs);
        if (mpris < 0)
            std::printf("MPRIS name: never seen on the private bus\n");
        else
            std::printf("MPRIS name on the bus %.1f ms after the start (token only), %.1f ms "
                        "(earlier run's profile)\n",
                        mpris, column(later, &Sample::mprisMs));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (argc == 2 && std::strcmp(argv[1], "--bare-window") == 0)
        return runBareWindow(sinceMain);
    const bool inSession = argc > 1 && std::strcmp(argv[1], kInSessionFlag) == 0;
    const int roundsArg = inSession ? 2 : 1;
    const int rounds = argc > roundsArg ? std::max(1, std::atoi(argv[roundsArg])) : 10;
    if (inSession)
        return runBenchmark(argv[0], rounds, true);

    // Once more inside a bus of its own, where only the client under test takes a name.
    const std::string roundsText = std::to_string(rounds);
    const pid_t session = fork();
    if (session == 0) {
        execlp("dbus-run-session", "dbus-run-session", "--", argv[0], kInSessionFlag,
               roundsText.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (session > 0)
        waitpid(session, &status, 0);
    if (session > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 127)
        return WEXITSTATUS(status);
    return runBenchmark(argv[0], rounds, false);
}
