// velmor: the desktop client. Reads its settings (command line over environment), waits for the
// settings store to hold the token, launches the window with its tabs, and quits cleanly on
// closing the window, Ctrl+Q, SIGINT or SIGTERM.
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "platform/Log.h"
#include "platform/MpvModule.h"
#include "platform/Profile.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "ui/WebView.h"

#include "cVelmorSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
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
    velmor::WebView::prepareApplication();
    QApplication app(argc, argv);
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

    velmor::UserDefaults &defaults = velmor::UserDefaults::standard();
    std::unique_ptr<velmor::AppDelegate> delegate;
    // The first screen reads the token, which the store answers asynchronously.
    defaults.load([&] {
        delegate = std::make_unique<velmor::AppDelegate>();
        delegate->applicationDidFinishLaunching();
        if (qEnvironmentVariableIsSet("VELMOR_REPORT_STARTUP") &&
            delegate->window()->windowHandle())
            new FirstExposureReporter(delegate->window()->windowHandle(), sinceStart);
        delegate->startNowPlayingService();
        QObject::connect(&instance, &velmor::SingleInstance::activationRequested, delegate.get(),
                         &velmor::AppDelegate::showWindow);
        QObject::connect(delegate->window(), &velmor::MainWindow::closing, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        // The audio engine's libraries load on a worker once the window is up.
        QTimer::singleShot(0, &app, [] { velmor::MpvModule::shared().preloadInBackground(); });
    });
    const int loopCode = app.exec();
    if (delegate)
        delegate->applicationWillTerminate();
    delegate.reset();
    return loopCode;
}
