/*
 * Loads the feed into the list and decides what a tap on a row does. reloadData queues an
 * operation whose library call reports entries to get_feed on the worker; get_feed turns them into
 * items for deliver, and finish then ends the load on the main thread. The shared LoadContext
 * carries token, batch and first failure through these steps.
 */
#include "screens/browse/FeedViewController.h"

#include "model/Item.h"
#include "platform/Log.h"
#include "screens/browse/ItemRow.h"
#include "screens/browse/TrackListViewController.h"
#include "screens/signin/VelmorConnect.h"
#include "ui/TableViewCell.h"

#include "cVelmorMusic.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmor {

FeedViewController::FeedViewController(AppServices &app, QObject *parent)
    : ListViewController(app, parent) {}

void FeedViewController::viewDidLoad() {
    setTitle(QStringLiteral("Подборка"));
    // The order matters: reloadData empties the lists made here and uses the spinner and state
    // view made next, where a missing token shows the sign-in offer.
    setUpLists();
    setUpListViews();
    reloadData();
}

void FeedViewController::presentSignIn() {
    view();
    if (presentedViewController())
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect bounds = screen ? screen->geometry() : QRect();
    presentViewController(VelmorConnect::initWithFrame(bounds, app()), true);
}

void FeedViewController::reloadData() {
    if (!checkSignedIn())
        return;
    showLoadingSpinner();
    // Queued loads are dropped here; one already running is shut out by the new generation from
    // makeLoadContext, so its late rows never join this load's.
    syncData().cancelAllOperations();
    emptyLoadedData();
    std::shared_ptr<LoadContext> context = makeLoadContext();
    const QByteArray tokenText = context->token.value_or(QString()).toUtf8();
    syncData().addOperation([context, tokenText] {
        c_velmor_music_get_feed(tokenText.constData(), "100x100", context.get(),
                                &FeedViewController::get_feed);
        finish(*context);
    });
}

int FeedViewController::get_feed(void *user_data, playlist_t *playlist, track_t *track,
                                 const char *error) {
    auto *context = static_cast<LoadContext *>(user_data);
    noteError(*context, error);
    std::shared_ptr<Item> item;
    // Both helpers free the library's struct once the item is built, so neither pointer may be
    // used after this. A call with only an error delivers nothing.
    if (track)
        item = itemOfTrack(*context, track);
    else if (playlist)
        item = itemOfPlaylist(*context, playlist);
    if (item)
        deliver(*context, item);
    return 0;
}

QString FeedViewController::emptyStateHeadline() const {
    return QStringLiteral("Подборка пока пуста");
}

QString FeedViewController::emptyStateDetail() const {
    return QStringLiteral("Сервис ещё ничего не подобрал. F5 — проверить снова.");
}

// Playlist rows carry a disclosure button and other rows an indicator. Separate identifiers keep a
// reused cell from bringing the wrong accessory along.
QString FeedViewController::reuseIdentifierFor(const Item &item) const {
    return item.itemType() == Item::Playlist ? QStringLiteral("dir") : QStringLiteral("cell");
}

void FeedViewController::prepareCell(TableViewCell *cell, const Item &item) {
    if (item.itemType() == Item::Playlist)
        cell->setAccessoryType(TableViewCell::AccessoryDetailDisclosureButton);
    else
        giveRowAFreshIndicator(*cell);
}

void FeedViewController::didSelectRowAtIndexPath(const IndexPath &indexPath) {
    if (std::shared_ptr<Item> item = itemAt(indexPath)) {
        switch (item->itemType()) {
        case Item::Track:
        case Item::PodcastEpisode:
            showItemActions(indexPath, false);
            break;
        case Item::Playlist:
        case Item::Podcast:
        case Item::Album:
            openTrackList(indexPath);
            break;
        default:
            break;
        }
    }
    tableView()->deselectRowAtIndexPath(indexPath, true);
}

ViewController *FeedViewController::makeTrackList(const std::shared_ptr<Item> &item) {
    return new TrackListViewController(item, app());
}

void FeedViewController::accessoryButtonTappedForRowWithIndexPath(const IndexPath &indexPath) {
    showItemActions(indexPath, true);
}

} // namespace velmor
