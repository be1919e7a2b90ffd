// velmor-tour: the demo's tour as a program of its own, so the shipped program carries no test
// driver. It runs the application in a fresh profile against the service the environment names
// (VELMOR_API_BASE and the rest, as scripts/demo exports them), walks the tour and exits with
// its result: 0 when every step came true.
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "demo/DemoTour.h"
#include "platform/MpvModule.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "ui/WebView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>

// Returns 2 for a wrong command line or a profile folder that cannot be made, 0 or another code
// from the tour's finished() signal, and 1 when the event loop ends before the tour has reported.
int main(int argc, char **argv) {
    velmor::WebView::prepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmor"));
    QApplication::setDesktopFileName(QStringLiteral("velmor"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Velmor demo tour: signs in with VELMOR_DEMO_LOGIN and "
                       "VELMOR_DEMO_PASSWORD, plays, searches, likes and saves the queue against "
                       "the service named by VELMOR_API_BASE and the other VELMOR_ settings, and "
                       "saves a screenshot of each screen into SCREENSHOTS."));
    parser.addHelpOption();
    QCommandLineOption profileOption(
        QStringLiteral("profile"),
        QStringLiteral(
            "Keep settings, caches, sign-in data and the token in DIR (use a fresh one)."),
        QStringLiteral("DIR"));
    parser.addOption(profileOption);
    parser.addPositionalArgument(QStringLiteral("SCREENSHOTS"),
                                 QStringLiteral("The folder the screenshots go to."));
    // This call ends the process itself on --help or an unknown option, so the check below only
    // meets missing or surplus arguments.
    parser.process(app);
    if (parser.positionalArguments().size() != 1 || !parser.isSet(profileOption)) {
        std::fprintf(stderr, "velmor-tour: give --profile DIR and the screenshots' folder\n");
        return 2;
    }
    // A relative DIR is resolved once against the working directory: "demo" given in /tmp becomes
    // /tmp/demo.
    const QString profile = QDir(parser.value(profileOption)).absolutePath();
    if (!QDir().mkpath(profile)) {
        std::fprintf(stderr, "velmor-tour: cannot use the profile folder %s\n",
                     qPrintable(profile));
        return 2;
    }
    // The profile has to be named before the settings are loaded below, since they are kept in it.
    velmor::Profile::setDirectory(profile);

    // The load callback fills these locals by reference, so they must outlive the event loop; main
    // stays in exec() until then.
    std::unique_ptr<velmor::AppDelegate> delegate;
    std::unique_ptr<velmor::DemoTour> tour;
    int exitCode = 1;
    velmor::UserDefaults::standard().load([&] {
        delegate = std::make_unique<velmor::AppDelegate>();
        delegate->applicationDidFinishLaunching();
        delegate->startNowPlayingService();
        QTimer::singleShot(0, &app, [] { velmor::MpvModule::shared().preloadInBackground(); });
        tour = std::make_unique<velmor::DemoTour>(*delegate, parser.positionalArguments().front());
        // Connected before start(), so that no result can be emitted unheard.
        QObject::connect(tour.get(), &velmor::DemoTour::finished, &app, [&](int code) {
            exitCode = code;
            QCoreApplication::quit();
        });
        // Queued, so quitting waits until the window's closing handler has returned. Closing the
        // window before the tour finishes leaves the exit code at 1.
        QObject::connect(delegate->window(), &velmor::MainWindow::closing, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        tour->start();
    });
    app.exec();
    // The tour holds a reference to the delegate and so goes first. The delegate is null when the
    // loop ended before the settings had loaded.
    tour.reset();
    if (delegate)
        delegate->applicationWillTerminate();
    delegate.reset();
    return exitCode;
}
