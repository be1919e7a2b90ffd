// velmor: the desktop client. Reads its settings (command line over environment), waits for the
// settings store to hold the token, launches the window with its tabs, and quits cleanly on
// closing the window, Ctrl+Q, SIGINT or SIGTERM.
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/StartupWarmUp.h"
#include "platform/Log.h"
#include "platform/MpvModule.h"
#include "platform/OperationQueue.h"
#include "platform/Profile.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "ui/WebView.h"

#include "cVelmorSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM quit through the event loop, like closing the window.
void quitOnSignals(QApplication &app) {
    if (pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] ssize_t got = read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Runs a call once the window is first exposed (its first frame drawn), or after a second if it
// is not shown by then (started hidden, say): what the start puts off until then still happens.
class AfterFirstExposure : public QObject {
  public:
    AfterFirstExposure(QWindow *window, std::function<void()> call)
        : QObject(window), m_call(std::move(call)) {
        if (window->isExposed()) {
            runSoon();
            return;
        }
        window->installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { run(); });
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            runSoon();
        }
        return false;
    }

  private:
    // Queued, so the expose that drew the frame ends first.
    void runSoon() {
        QTimer::singleShot(0, this, [this] { run(); });
    }
    void run() {
        if (!m_call)
            return;
        std::function<void()> call = std::move(m_call);
        m_call = nullptr;
        call();
    }

    std::function<void()> m_call;
};

// With VELMOR_REPORT_STARTUP set, one line on stdout when the window is first exposed, for the
// start-up benchmark, which times the start from outside.
class FirstExposureReporter : public QObject {
  public:
    FirstExposureReporter(QWindow *window, QElapsedTimer sinceStart)
        : QObject(window), m_sinceStart(sinceStart) {
        if (window->isExposed())
            report();
        else
            window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            report();
        }
        return false;
    }

  private:
    void report() {
        std::printf("velmor: window shown %.1f ms after main\n",
                    static_cast<double>(m_sinceStart.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
    }

    QElapsedTimer m_sinceStart;
};

// The profile as one folder however it was named (relative, through a symbolic link); empty for
// the user's own.
QString profileKey() {
    const std::optional<QString> directory = velmor::Profile::directory();
    if (!directory)
        return {};
    const QString canonical = QFileInfo(*directory).canonicalFilePath();
    return canonical.isEmpty() ? *directory : canonical;
}

} // namespace

int main(int argc, char **argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Help, the version and option errors answer before anything needs a display.
    const velmor::CommandLine::Parsed options =
        velmor::CommandLine::parse(velmor::CommandLine::argumentsOf(argc, argv));
    if (options.shouldExit)
        return options.exitCode;
    velmor::StartupWarmUp warmUp;
    velmor::WebView::prepareApplication();
    QApplication app(argc, argv);
    warmUp.applicationMade();
    const auto warmUpDone = qScopeGuard([&warmUp] { warmUp.finish(); }); // before app goes
    QApplication::setApplicationName(QStringLiteral("velmor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmor"));
    QApplication::setApplicationVersion(QStringLiteral(VELMOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("velmor"));

    if (options.profileDirectory) {
        const QString directory = QDir(*options.profileDirectory).absolutePath();
        if (!QDir().mkpath(directory)) {
            std::fprintf(stderr, "velmor: cannot use the profile folder %s\n",
                         qPrintable(directory));
            return 2;
        }
        velmor::Profile::setDirectory(directory);
    }
    for (const auto &[setting, value] : options.settings) {
        if (c_velmor_set_setting(setting, value.toUtf8().constData()) != 0) {
            std::fprintf(stderr, "velmor: --%s was refused (see above)\n",
                         qPrintable(velmor::CommandLine::optionName(setting)));
            return 2;
        }
    }
    // One player per profile: a second start shows the first one's window and ends.
    velmor::SingleInstance instance(profileKey(), velmor::Profile::rootDirectory());
    QString handOver;
    switch (instance.claim(&handOver)) {
    case velmor::SingleInstance::Claim::HandedOver:
        std::printf("velmor: %s\n", qPrintable(handOver));
        return 0;
    case velmor::SingleInstance::Claim::ProfileBusy:
        std::fprintf(stderr, "velmor: %s\n", qPrintable(handOver));
        return 1;
    case velmor::SingleInstance::Claim::First:
        break;
    }
    // The window may hide in the tray while a dialog of its closes; quitting is the window's
    // decision (closing below).
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnSignals(app);

    warmUp.waitForFonts();
    velmor::UserDefaults &defaults = velmor::UserDefaults::standard();
    std::unique_ptr<velmor::AppDelegate> delegate;
    // The first screen reads the token, which the store answers asynchronously.
    defaults.load([&] {
        // The screens' first loads start once the window is on the screen (finish, below).
        velmor::OperationQueue::holdNewWork();
        delegate = std::make_unique<velmor::AppDelegate>();
        delegate->showLaunchWindow();
        QObject::connect(&instance, &velmor::SingleInstance::activationRequested, delegate.get(),
                         &velmor::AppDelegate::showWindow);
        QObject::connect(delegate->window(), &velmor::MainWindow::closing, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        QWindow *shown = delegate->window()->windowHandle();
        if (qEnvironmentVariableIsSet("VELMOR_REPORT_STARTUP") && shown)
            new FirstExposureReporter(shown, sinceStart);
        // The first frame needs none of the rest: the queue and reports of the last run, the
        // tray, the desktop's now-playing service and the audio engine's libraries (loaded on a
        // worker) follow it.
        auto finish = [&delegate] {
            velmor::OperationQueue::releaseHeldWork();
            if (!delegate)
                return;
            delegate->finishLaunching();
            delegate->startNowPlayingService();
            velmor::MpvModule::shared().preloadInBackground();
        };
        if (shown)
            new AfterFirstExposure(shown, finish);
        else
            QTimer::singleShot(0, &app, finish);
    });
    const int loopCode = app.exec();
    if (delegate)
        delegate->applicationWillTerminate();
    delegate.reset();
    return loopCode;
}
