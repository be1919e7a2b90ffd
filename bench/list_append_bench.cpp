// Main-thread cost of one arriving item in a list screen, with 100, 1,000 and 10,000 items
// already loaded, with and without an active filter, against re-filtering every loaded item and
// reloading the table (the per-item cost a list would have without incremental rows). Then the
// hand-over from the load's worker: 10,000 items delivered through the screen's own batching,
// against one blocking hand-over per item, to the last row shown and with the main thread's
// longest stretch. Then a cover's arrival drawn into the rows in view, with 100 and 10,000 rows
// loaded. All in one run, offscreen.
//
//   list_append_bench
#include "StandaloneServices.h"
#include "model/CoverStore.h"
#include "model/Item.h"
#include "platform/MainThread.h"
#include "platform/Url.h"
#include "platform/UserDefaults.h"
#include "screens/browse/TrackListViewController.h"

#include "cVelmorSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace velmor;

namespace {

constexpr int kAlbums = 84; // the covers of a catalogue of a few thousand tracks

// The cover address of album n, as the list's rows carry it.
Url coverOfAlbum(int n) {
    return *Url::fromString(QStringLiteral("https://127.0.0.1:9/covers/album/%1/100x100").arg(n));
}

std::shared_ptr<Item> track(int n) {
    auto item = Item::create();
    item->setCoverUri(coverOfAlbum(n % kAlbums));
    item->setItemId(QString::number(n));
    item->setTitle(QStringLiteral("Трек номер %1").arg(n));
    item->setSubtitle(QStringLiteral("Исполнитель %1").arg(n % 97));
    return item;
}

// The screen's own load path, opened up for the bench: items built on a worker thread and
// delivered as a library callback delivers them, batched and handed to the main thread by the
// screen.
class BenchTrackList : public TrackListViewController {
  public:
    using TrackListViewController::TrackListViewController;

    void startOver() { emptyLoadedData(); }
    // A load of `count` tracks on a worker of its own; the thread ends with the load.
    std::thread deliverOnWorker(int count) {
        std::shared_ptr<LoadContext> context = makeLoadContext();
        return std::thread([context, count] {
            for (int i = 0; i < count; ++i)
                deliver(*context, track(i));
            finish(*context);
        });
    }
    // The same tracks, each handed over on its own, the worker waiting for the main thread.
    std::thread handOverEachOnWorker(int count) {
        return std::thread([this, count] {
            for (int i = 0; i < count; ++i) {
                std::shared_ptr<Item> item = track(i);
                runOnMainAndWait([this, &item] { appendLoadedItem(item); });
            }
        });
    }
};

// Microseconds per arriving item, measured over `batch` items appended after `loaded` items.
double perItemMicros(TrackListViewController &screen, int loaded, int batch, bool fullRefilter) {
    screen.loadedData()->clear();
    screen.filterData();
    for (int i = 0; i < loaded; ++i)
        screen.appendLoadedItem(track(i));
    QCoreApplication::processEvents();
    std::vector<std::shared_ptr<Item>> arriving;
    for (int i = 0; i < batch; ++i)
        arriving.push_back(track(loaded + i));
    QElapsedTimer clock;
    clock.start();
    for (const auto &item : arriving) {
        if (fullRefilter) {
            screen.loadedData()->push_back(item);
            screen.filterData();
        } else {
            screen.appendLoadedItem(item);
        }
        QCoreApplication::processEvents(); // the table lays out and paints what changed
    }
    return clock.nsecsElapsed() / 1000.0 / batch;
}

std::vector<std::shared_ptr<Item>> tracks(int count) {
    std::vector<std::shared_ptr<Item>> made;
    made.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        made.push_back(track(i));
    return made;
}

struct HandOverFigures {
    double allRowsMs = 0;
    double longestStretchMs = 0;
};

// From the worker's start to the last row shown, turning the main thread's event loop as the
// application does; a timer that wants to run every millisecond tells its longest stretch.
HandOverFigures handOver(BenchTrackList &screen, int count, bool batched) {
    screen.startOver();
    QCoreApplication::processEvents();
    HandOverFigures figures;
    QElapsedTimer clock;
    double lastTickMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        figures.longestStretchMs = std::max(figures.longestStretchMs, now - lastTickMs);
        lastTickMs = now;
    });
    clock.start();
    ticker.start();
    std::thread worker =
        batched ? screen.deliverOnWorker(count) : screen.handOverEachOnWorker(count);
    while (screen.numberOfRowsInSection(0) < count)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    figures.allRowsMs = double(clock.nsecsElapsed()) / 1e6;
    // A batched load's worker still waits for its end on the main thread.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        worker.join();
        joined = true;
    });
    while (!joined)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    joiner.join();
    ticker.stop();
    return figures;
}

// Microseconds per cover arrival drawn into the rows in view, every album's cover arriving once.
double coverArrivalMicros(BenchTrackList &screen, int loaded) {
    screen.startOver();
    for (const auto &item : tracks(loaded))
        screen.appendLoadedItem(item);
    QCoreApplication::processEvents();
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QElapsedTimer clock;
    clock.start();
    for (int album = 0; album < kAlbums; ++album) {
        emit CoverStore::shared().coverArrived(coverOfAlbum(album).toString(), image);
        QCoreApplication::processEvents(); // the rows that show it repaint
    }
    return clock.nsecsElapsed() / 1000.0 / kAlbums;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMOR_TOKEN_STORE", "file");
    QApplication app(argc, argv);
    // The screen's own first load, and the covers the rows ask for, go to a closed loopback port
    // and fail at once, never to the build's default service host.
    c_velmor_set_setting(C_VELMOR_API_BASE, "https://127.0.0.1:9");
    UserDefaults::standard().setToken(QStringLiteral("bench"));
    auto parent = Item::create();
    parent->setTitle(QStringLiteral("bench"));
    parent->setItemType(Item::Album);
    StandaloneServices services;
    BenchTrackList screen(parent, services);
    screen.view()->resize(900, 700);
    screen.view()->show();
    screen.syncData().cancelAllOperations();
    std::printf("%-10s %-8s %14s %14s\n", "loaded", "filter", "append (us)", "refilter (us)");
    for (const QString &filter : {QString(), QStringLiteral("исполнитель 5")}) {
        screen.searchBar()->setText(filter);
        for (int loaded : {100, 1000, 10000}) {
            const double append = perItemMicros(screen, loaded, 200, false);
            const double refilter = perItemMicros(screen, loaded, 200, true);
            std::printf("%-10d %-8s %14.1f %14.1f\n", loaded, filter.isEmpty() ? "none" : "active",
                        append, refilter);
        }
    }
    screen.searchBar()->setText(QString());

    const int count = 10000;
    std::printf(
        "\nhand-over of %d items from a worker   all rows (ms)   longest main stretch (ms)\n",
        count);
    for (bool batched : {true, false}) {
        const HandOverFigures figures = handOver(screen, count, batched);
        std::printf("%-37s %14.1f %27.1f\n",
                    batched ? "batched, as the screen loads" : "one blocking hand-over per item",
                    figures.allRowsMs, figures.longestStretchMs);
    }

    std::printf("\n%-10s %24s\n", "loaded", "cover arrival (us)");
    for (int loaded : {100, 10000})
        std::printf("%-10d %24.1f\n", loaded, coverArrivalMicros(screen, loaded));
    return 0;
}
