// Main-thread cost of one arriving item in a list screen, with 100, 1,000 and 10,000 items
// already loaded, with and without an active filter, against re-filtering every loaded item and
// reloading the table (the per-item cost a list would have without incremental rows). All in one
// run, offscreen.
//
//   list_append_bench
#include "StandaloneServices.h"
#include "model/Item.h"
#include "platform/UserDefaults.h"
#include "screens/browse/TrackListViewController.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace velmor;

namespace {

std::shared_ptr<Item> track(int n) {
    auto item = Item::create();
    item->setItemId(QString::number(n));
    item->setTitle(QStringLiteral("Трек номер %1").arg(n));
    item->setSubtitle(QStringLiteral("Исполнитель %1").arg(n % 97));
    return item;
}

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

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMOR_TOKEN_STORE", "file");
    QApplication app(argc, argv);
    UserDefaults::standard().setToken(QStringLiteral("bench"));
    auto parent = Item::create();
    parent->setTitle(QStringLiteral("bench"));
    parent->setItemType(Item::Album);
    StandaloneServices services;
    TrackListViewController screen(parent, services);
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
    return 0;
}
