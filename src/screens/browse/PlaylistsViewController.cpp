#include "screens/browse/PlaylistsViewController.h"

#include "model/AccountId.h"
#include "model/Item.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "screens/browse/TrackListViewController.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/TableViewCell.h"

#include "cVelmorMusic.h"

#include <algorithm>

namespace velmor {

PlaylistsViewController::PlaylistsViewController(AppServices &app, QObject *parent)
    : ListViewController(app, parent) {}

void PlaylistsViewController::viewDidLoad() {
    setTitle(QStringLiteral("Плейлисты"));
    setUpLists();
    setUpListViews();
    setRightBarButtonItems({editButtonItem()});
    reloadData();
}

void PlaylistsViewController::reloadData() {
    syncData().cancelAllOperations();
    if (!checkSignedIn())
        return;
    // The spinner turns from here: the first load of a run may have to fetch the account id
    // before it can ask for the list.
    showLoadingSpinner();
    emptyLoadedData();
    std::shared_ptr<LoadContext> context = makeLoadContext();
    // The list cannot be asked for without the id: it is fetched first when the settings have
    // none, off the main thread, and the load goes on with 0 when the service gave none.
    AccountId::fetch(*context->token, this, [this, context](int uid) {
        if (!isLatestLoad(*context))
            return; // a later load, or a sign-out, came meanwhile
        const QByteArray tokenText = context->token.value_or(QString()).toUtf8();
        syncData().addOperation([context, tokenText, uid] {
            c_velmor_music_get_user_playlists(tokenText.constData(), "100x100", uid, context.get(),
                                              &PlaylistsViewController::get_user_playlists);
            finish(*context);
        });
    });
}

QString PlaylistsViewController::emptyStateHeadline() const {
    return QStringLiteral("У вас пока нет плейлистов");
}

QString PlaylistsViewController::emptyStateDetail() const {
    return QStringLiteral(
        "Сохраните очередь на вкладке «Плеер» как плейлист, и он появится здесь.");
}

// Runs on the worker for each delivery. The error is noted before the playlist is looked at, since
// the two are handled independently.
int PlaylistsViewController::get_user_playlists(void *user_data, playlist_t *playlist,
                                                const char *error) {
    auto *context = static_cast<LoadContext *>(user_data);
    noteError(*context, error);
    if (playlist)
        deliver(*context, itemOfPlaylist(*context, playlist));
    return 0;
}

// Narrower than the shared rule: the subtitle is not searched, and an item without a title never
// matches. For example, "рок" finds "Русский Рок".
bool PlaylistsViewController::itemMatches(const Item &item, const QString &text) const {
    const std::optional<QString> title = item.title();
    return title && title->contains(text, Qt::CaseInsensitive);
}

// One identifier serves all rows, so a cell can be reused for any playlist.
QString PlaylistsViewController::reuseIdentifierFor(const Item &) const {
    return QStringLiteral("dir");
}

void PlaylistsViewController::prepareCell(TableViewCell *cell, const Item &) {
    cell->setAccessoryType(TableViewCell::AccessoryDetailDisclosureButton);
}

void PlaylistsViewController::didSelectRowAtIndexPath(const IndexPath &indexPath) {
    openTrackList(indexPath);
    tableView()->deselectRowAtIndexPath(indexPath, true);
}

ViewController *PlaylistsViewController::makeTrackList(const std::shared_ptr<Item> &item) {
    return new TrackListViewController(item, app());
}

void PlaylistsViewController::accessoryButtonTappedForRowWithIndexPath(const IndexPath &indexPath) {
    showItemActions(indexPath, true);
}

void PlaylistsViewController::commitEditingStyle(int style, const IndexPath &indexPath) {
    if (style != TableView::EditingStyleDelete)
        return;
    // Nothing is deleted yet: this call makes the row's item the selected one, which the answer
    // handler reads back.
    confirmDeletion(indexPath, QStringLiteral("Удалить плейлист?"));
}

void PlaylistsViewController::alertViewClickedButtonAtIndex(int buttonIndex) {
    const std::shared_ptr<Item> item = selected();
    if (buttonIndex != 1 || !item)
        return;
    // On a worker, not waiting for it; the outcome is not looked at: a playlist the service kept
    // comes back at the next load.
    OperationQueue().addOperation(
        [tokenText = token().value_or(QString()).toUtf8(), uid = item->uid(), kind = item->kind()] {
            c_velmor_music_remove_playlist(tokenText.constData(), uid, kind, nullptr, nullptr);
        });
    // Compares pointers, so only the selected object itself leaves the list. The local shared
    // pointer keeps it alive through the erase.
    ItemList &loaded = *loadedData();
    loaded.erase(std::remove(loaded.begin(), loaded.end(), item), loaded.end());
    // The shown rows are a separate list, so they must be recomputed after the loaded one changes.
    filterData();
}

} // namespace velmor
