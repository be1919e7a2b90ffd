// Main-thread cost of the now-playing bar while a track plays: the main thread's CPU time per
// second of playback with the bar on screen, against the same playback with a bare window, in
// one run (real audio engine, silent output, offscreen platform).
//
//   now_playing_bar_bench [seconds per phase, default 6]
#include "MediaGenerator.h"
#include "app/AppDelegate.h"
#include "model/Item.h"
#include "platform/Url.h"
#include "playback/PlayerController.h"
#include "screens/player/NowPlayingBar.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace velmor;

namespace {

double mainThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// The event loop for a while, sleeping when idle as the application's loop does.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Plays the file from its start for `seconds` and gives the main thread's CPU seconds spent.
double playPhase(PlayerController &player, const QString &file, int seconds, int *positionUpdates) {
    auto item = Item::create();
    item->setItemId(QStringLiteral("bench"));
    item->setTitle(QStringLiteral("Долгая песня"));
    item->setSubtitle(QStringLiteral("Исполнитель"));
    item->setDownloadURL(Url::fromFilePath(file));
    item->setHasDownloadURL(true);
    player.addToTopAndPlay(item, {});
    runFor(800); // opening, first audio
    int updates = 0;
    auto counter = QObject::connect(&player, &MoviePlayerController::positionChanged, &player,
                                    [&] { ++updates; });
    const double before = mainThreadCpuSeconds();
    runFor(seconds * 1000);
    const double spent = mainThreadCpuSeconds() - before;
    QObject::disconnect(counter);
    player.stop();
    runFor(200);
    *positionUpdates = updates;
    return spent;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMOR_AUDIO_OUTPUT", "null");
    qputenv("VELMOR_TOKEN_STORE", "file");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("long.mp3"));
    {
        velmor::ToneSpec tone;
        tone.seconds = seconds + 10;
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        const std::string mp3 = velmor::makeMp3(tone);
        out.write(mp3.data(), qint64(mp3.size()));
    }
    AppDelegate delegate;
    PlayerController &player = *delegate.player();

    QMainWindow bare;
    bare.resize(1100, 720);
    bare.show();
    int bareUpdates = 0;
    const double bareCpu = playPhase(player, file, seconds, &bareUpdates);
    bare.hide();

    QMainWindow withBar;
    withBar.resize(1100, 720);
    withBar.setCentralWidget(new NowPlayingBar(&player, {}));
    withBar.show();
    int barUpdates = 0;
    const double barCpu = playPhase(player, file, seconds, &barUpdates);

    std::printf("main-thread CPU per second of playback (%d s per phase, %d/%d position updates)\n",
                seconds, bareUpdates, barUpdates);
    std::printf("  bare window      %8.3f ms/s\n", bareCpu * 1000 / seconds);
    std::printf("  now-playing bar  %8.3f ms/s\n", barCpu * 1000 / seconds);
    std::printf("  the bar's share  %8.3f ms/s (goal: under 1 ms/s)\n",
                (barCpu - bareCpu) * 1000 / seconds);
    return 0;
}
