// Cold start of the client with a stored token, against a bare five-tab Qt Widgets window, in
// the same run, on the offscreen platform or, run inside tests/support/desktop_session.sh, on
// its X display.
//
//   cold_start_bench [rounds] [--compare-with VELMOR]
//
// Each round starts, as child processes and in a rotating order:
//   velmor, token only    the real client with a fresh profile whose token file holds a token
//                         of the demo listener, and nothing else (as after a sign-in elsewhere)
//   velmor, earlier run   the same with a copy of the profile an earlier run of the client left
//                         behind (its settings, the account id among them, and its caches)
//   bare window           cold_start_bare_window, a program of its own showing a bare five-tab
//                         window (the baseline of the ratios)
//   bare window, shared GL contexts
//                         the same asking for shared GL contexts first, as a browser engine
//                         wants: what that alone costs a start
//   other velmor          with --compare-with, another build of the client (an older one, say),
//                         token only, so two builds are compared in one run
// The clients run against a velmor-service this benchmark runs, on the silent audio output;
// VELMOR_REPORT_STARTUP makes them print one line when their window is first exposed, and the
// bare window reports its first exposure alike. Measured from the parent: the wall time from
// fork() to that line, for the clients the time until the MPRIS name is on the session bus, and
// the resident set 3 s after the start. The benchmark re-runs itself inside a private
// dbus-run-session, so the name is looked for on a bus of its own; without dbus-run-session the
// MPRIS figure is skipped. The first round warms the page cache and is not counted. The start
// ratios are of the medians, with the quartiles of each round's own ratio beside them.
#include "ServiceProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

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

#if !defined(VELMOR_BINARY) || !defined(BARE_WINDOW_BINARY)
#error "VELMOR_BINARY and BARE_WINDOW_BINARY must name the programs started"
#endif

extern char **environ;

namespace {

constexpr int kResidentAfterMs = 3000;
const char *const kInSessionFlag = "--in-private-session";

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

// The platform the children start on: the X display when this runs on one (QT_QPA_PLATFORM=xcb,
// as tests/support/desktop_session.sh sets it), offscreen otherwise.
std::string childPlatform() {
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    return asked == "xcb" && !qEnvironmentVariableIsEmpty("DISPLAY") ? "xcb" : "offscreen";
}

// The children get the platform chosen before this process set its own (offscreen).
std::vector<std::string> baseEnvironment(const std::string &platform) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("VELMOR_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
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

// The value at the given fraction of the sorted measured values (0.5: the median); -1 for none.
double quantile(std::vector<double> values, double fraction) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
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

struct Options {
    int rounds = 10;
    std::string compareWith; // another velmor to start beside this build's, empty for none
};

int runBenchmark(const Options &options, bool privateBus) {
    const std::string platform = childPlatform();
    int argc = 1;
    char name[] = "cold_start_bench";
    char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the parent shows nothing
    QCoreApplication app(argc, argv);

    const bool watchBus = privateBus && QDBusConnection::sessionBus().isConnected();
    if (!watchBus)
        std::printf(
            "no private session bus (dbus-run-session missing or failed): the MPRIS figure is "
            "skipped\n");

    velmor::test::Service service;
    if (!service.running()) {
        std::fprintf(stderr, "velmor-service did not start\n");
        return 1;
    }
    const std::string token = service.signIn();
    if (token.empty()) {
        std::fprintf(stderr, "the demo listener's sign-in failed\n");
        return 1;
    }

    std::vector<std::string> clientEnv = baseEnvironment(platform);
    for (const std::string &setting : service.clientEnvironment())
        clientEnv.push_back(setting);
    clientEnv.push_back("VELMOR_TOKEN_STORE=file");
    clientEnv.push_back("VELMOR_AUDIO_OUTPUT=null");
    clientEnv.push_back("VELMOR_REPORT_STARTUP=1");
    if (!watchBus)
        clientEnv.push_back(
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"); // never the user's bus
    const std::vector<std::string> windowEnv = baseEnvironment(platform);

    // A listener's later start: the profile an earlier run left (the account id among its
    // settings, the feed's covers in its cache), copied afresh for each start.
    std::optional<std::string> earlier = makeProfile(token);
    Sample unused;
    if (!earlier || !measure({VELMOR_BINARY, "--profile", *earlier}, clientEnv,
                             *earlier + "/stderr.log", false, unused)) {
        std::fprintf(stderr, "could not make the earlier run's profile\n");
        return 1;
    }

    enum Variant { FirstStart, LaterStart, BareWindow, SharedContextsWindow, OtherClient };
    std::vector<Variant> variants = {FirstStart, LaterStart, BareWindow, SharedContextsWindow};
    if (!options.compareWith.empty())
        variants.push_back(OtherClient);
    const size_t count = variants.size();
    std::vector<Sample> samples[5];
    for (int round = 0; round <= options.rounds; ++round) {
        for (size_t i = 0; i < count; ++i) {
            const Variant variant = variants[(size_t(round) + i) % count];
            Sample sample;
            bool ok;
            if (variant == BareWindow || variant == SharedContextsWindow) {
                std::vector<std::string> command = {BARE_WINDOW_BINARY};
                if (variant == SharedContextsWindow)
                    command.push_back("--share-gl-contexts");
                ok = measure(command, windowEnv, "/dev/null", false, sample);
                if (!ok)
                    std::fprintf(stderr, "the bare window showed nothing\n");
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
                const std::string binary =
                    variant == OtherClient ? options.compareWith : std::string(VELMOR_BINARY);
                ok = measure({binary, "--profile", *profile}, clientEnv, log, watchBus, sample);
                if (!ok) {
                    std::fprintf(stderr, "%s showed no window; its log:\n", binary.c_str());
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
    service.stop();

    auto column = [](const std::vector<Sample> &rows, double Sample::*field,
                     double fraction = 0.5) {
        std::vector<double> values;
        for (const Sample &s : rows)
            values.push_back(s.*field);
        return quantile(values, fraction);
    };
    const double bareShown = column(samples[BareWindow], &Sample::shownMs);
    // The quartiles show how far one run's medians can be trusted: a start varies by some
    // milliseconds from one round to the next on a machine doing other work.
    std::printf("%d rounds on %ld cores, %s platform, medians (shown: quartiles too)\n",
                options.rounds, sysconf(_SC_NPROCESSORS_ONLN), platform.c_str());
    std::printf("%-34s %12s %13s %18s %14s %14s %8s\n", "", "shown (ms)", "quartiles",
                "of it in main (ms)", "RSS @3s (MiB)", "PSS @3s (MiB)", "ratio");
    auto row = [&](const char *label, Variant variant) {
        const std::vector<Sample> &rows = samples[variant];
        std::printf("%-34s %12.1f %6.1f–%-6.1f %18.1f %14.1f %14.1f %7.2fx\n", label,
                    column(rows, &Sample::shownMs), column(rows, &Sample::shownMs, 0.25),
                    column(rows, &Sample::shownMs, 0.75), column(rows, &Sample::mainToShownMs),
                    column(rows, &Sample::residentMiB), column(rows, &Sample::proportionalMiB),
                    column(rows, &Sample::shownMs) / bareShown);
    };
    row("velmor, token only", FirstStart);
    row("velmor, earlier run's profile", LaterStart);
    if (!options.compareWith.empty())
        row("other velmor, token only", OtherClient);
    row("bare five-tab window", BareWindow);
    row("bare window, shared GL contexts", SharedContextsWindow);
    // Each round's own ratio too: the client against the bare window started beside it, so a
    // stretch of a busy machine weighs on both sides of it.
    auto ratioLine = [&](const char *label, Variant variant) {
        const double ratio = column(samples[variant], &Sample::shownMs) / bareShown;
        std::vector<double> perRound;
        for (size_t i = 0; i < samples[variant].size() && i < samples[BareWindow].size(); ++i)
            perRound.push_back(samples[variant][i].shownMs / samples[BareWindow][i].shownMs);
        std::printf("start ratio, %s: %.2fx, per round %.2f–%.2fx (quartiles) (goal at most "
                    "1.3x: %s)\n",
                    label, ratio, quantile(perRound, 0.25), quantile(perRound, 0.75),
                    ratio <= 1.3 ? "met" : "missed");
    };
    ratioLine("token only", FirstStart);
    ratioLine("earlier run's profile", LaterStart);
    if (watchBus) {
        const double mpris = column(samples[FirstStart], &Sample::mprisMs);
        if (mpris < 0)
            std::printf("MPRIS name: never seen on the private bus\n");
        else
            std::printf("MPRIS name on the bus %.1f ms after the start (token only), %.1f ms "
                        "(earlier run's profile)\n",
                        mpris, column(samples[LaterStart], &Sample::mprisMs));
    }
    return 0;
}

std::optional<Options> parseOptions(int argc, char **argv, int first) {
    Options options;
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare-with") == 0 && i + 1 < argc)
            options.compareWith = argv[++i];
        else if (std::atoi(argv[i]) > 0)
            options.rounds = std::atoi(argv[i]);
        else
            return std::nullopt;
    }
    if (!options.compareWith.empty() && access(options.compareWith.c_str(), X_OK) != 0)
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char **argv) {
    const bool inSession = argc > 1 && std::strcmp(argv[1], kInSessionFlag) == 0;
    const std::optional<Options> options = parseOptions(argc, argv, inSession ? 2 : 1);
    if (!options) {
        std::fprintf(stderr, "usage: %s [rounds] [--compare-with VELMOR]\n", argv[0]);
        return 2;
    }
    if (inSession)
        return runBenchmark(*options, true);

    // Once more inside a bus of its own, where only the client under test takes a name.
    std::vector<std::string> again = {"dbus-run-session", "--", argv[0], kInSessionFlag};
    for (int i = 1; i < argc; ++i)
        again.push_back(argv[i]);
    std::vector<char *> againArgv = pointers(again);
    const pid_t session = fork();
    if (session == 0) {
        execvp(againArgv[0], againArgv.data());
        _exit(127);
    }
    int status = 0;
    if (session > 0)
        waitpid(session, &status, 0);
    if (session > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 127)
        return WEXITSTATUS(status);
    return runBenchmark(*options, false);
}
