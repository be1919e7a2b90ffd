/*
 * Loads the tracks of one parent item, choosing the library call by the parent's type: uid and
 * kind for a playlist, a numeric album id for a podcast or album. The call runs on the screen's
 * queue and passes each track to get_tracks, which builds an item and delivers it; finish then
 * ends the load on the same worker.
 */
#include "screens/browse/TrackListViewController.h"

#include "model/Item.h"
#include "model/ItemNumber.h"
#include "platform/Log.h"
#include "screens/browse/ItemRow.h"
#include "ui/RefreshControl.h"
#include "ui/TableViewCell.h"

#include "cVelmorMusic.h"

namespace velmor {

TrackListViewController::TrackListViewController(const std::shared_ptr<Item> &parent,
                                                 AppServices &app, QObject *qtParent)
    : ListViewController(app, qtParent), m_parent(parent) {
    // A missing parent and a parent without a title both give an empty title.
    setTitle(parent ? parent->title().value_or(QString()) : QString());
    setUpLists();
}

void TrackListViewController::viewDidLoad() {
    setUpListViews();
    reloadData();
}

void TrackListViewController::reloadData() {
    // Comes before the sign-in check, so earlier loads are called off even when the reload stops
    // there for want of a token.
    syncData().cancelAllOperations();
    if (!checkSignedIn())
        return;
    emptyLoadedData();
    showLoadingSpinner();
    if (m_parent) {
        std::shared_ptr<LoadContext> context = makeLoadContext();
        const QByteArray tokenText = context->token.value_or(QString()).toUtf8();
        switch (m_parent->itemType()) {
        case Item::Playlist: {
            const int uid = m_parent->uid();
            const int kind = m_parent->kind();
            // The numbers and the token text are captured by value, so the worker never reads the
            // parent item. The shared context is captured too, which keeps the raw pointer handed
            // to the library valid until finish returns.
            syncData().addOperation([context, tokenText, uid, kind] {
                c_velmor_music_get_playlist_tracks(tokenText.constData(), "100x100", uid, kind,
                                                   context.get(),
                                                   &TrackListViewController::get_tracks);
                finish(*context);
            });
            break;
        }
        case Item::Podcast:
        case Item::Album: {
            const int albumId = leadingDecimalNumber(m_parent->itemId());
            syncData().addOperation([context, tokenText, albumId] {
                c_velmor_music_get_album_tracks(tokenText.constData(), "100x100", albumId,
                                                context.get(),
                                                &TrackListViewController::get_tracks);
                finish(*context);
            });
            break;
        }
        default:
            break;
        }
    }
    // The loaded list is still empty here: batches need the main thread, which is busy until this
    // function returns. The table therefore drops its old rows now instead of at the first batch.
    filterData();
    if (refreshControl())
        refreshControl()->endRefreshing();
}

int TrackListViewController::get_tracks(void *user_data, track_t *track, const char *error) {
    auto *context = static_cast<LoadContext *>(user_data);
    // Noting an error does not end the callback, so a track that came with one is still delivered.
    noteError(*context, error);
    if (track)
        deliver(*context, itemOfTrack(*context, track));
    return 0;
}

QString TrackListViewController::emptyStateHeadline() const {
    return m_parent && m_parent->itemType() != Item::Playlist
               ? QStringLiteral("В альбоме нет треков")
               : QStringLiteral("В плейлисте нет треков");
}

void TrackListViewController::prepareCell(TableViewCell *cell, const Item &) {
    giveRowAFreshIndicator(*cell);
}

void TrackListViewController::didSelectRowAtIndexPath(const IndexPath &indexPath) {
    showItemActions(indexPath, false);
    tableView()->deselectRowAtIndexPath(indexPath, true);
}

} // namespace velmor
