#include "screens/browse/FavoritesViewController.h"

#include "model/AccountId.h"
#include "model/Item.h"
#include "model/LikedTracks.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "screens/browse/ItemRow.h"
#include "ui/TableViewCell.h"

#include "cVelmorMusic.h"

namespace velmor {

FavoritesViewController::FavoritesViewController(AppServices &app, QObject *parent)
    : ListViewController(app, parent) {
    setUpLists();
    setLoadedData(app.likedTracks().items());
    // A like or unlike made elsewhere changed the list under the rows: they are counted again.
    connect(&app.likedTracks(), &LikedTracks::changed, this, &FavoritesViewController::filterData);
    reloadData();
}

void FavoritesViewController::viewDidLoad() {
    setTitle(QStringLiteral("Избранное"));
    setUpListViews();
}

void FavoritesViewController::reloadData() {
    syncData().cancelAllOperations();
    if (!checkSignedIn())
        return;
    const int uid = AccountId::stored();
    if (uid == 0) {
        // The list cannot be asked for without the id (a launch, or the first load after a
        // sign-in): it is fetched on a worker, and the load starts when it arrives. The launch
        // does not wait for it.
        showLoadingSpinner();
        AccountId::fetch(*token(), this, [this](int fetched) {
            if (fetched == 0)
                failLoad(LoadFailure::NoConnection);
            else
                reloadData();
        });
        return;
    }
    // Asking for the view sets it up first when the tab was never shown (the load at launch).
    showLoadingSpinner();
    emptyLoadedData();
    std::shared_ptr<LoadContext> context = makeLoadContext();
    const QByteArray tokenText = context->token.value_or(QString()).toUtf8();
    syncData().addOperation([context, tokenText, uid] {
        c_velmor_music_get_favorites(tokenText.constData(), "100x100", uid, context.get(),
                                     &FavoritesViewController::get_favorites);
        finish(*context);
    });
}

QString FavoritesViewController::emptyStateHeadline() const {
    return QStringLiteral("Вы пока ничего не отметили");
}

QString FavoritesViewController::emptyStateDetail() const {
    return QStringLiteral("Нажмите на сердечко у трека, который играет, и он появится здесь.");
}

int FavoritesViewController::get_favorites(void *user_data, track_t *track, const char *error) {
    auto *context = static_cast<LoadContext *>(user_data);
    noteError(*context, error);
    if (track)
        deliver(*context, itemOfTrack(*context, track));
    return 0;
}

// Once per load, not per batch: the list may be long, and its rows here are counted already.
void FavoritesViewController::loadDidEnd() {
    app().likedTracks().loadDidEnd();
}

void FavoritesViewController::prepareCell(TableViewCell *cell, const Item &) {
    giveRowAFreshIndicator(*cell);
}

void FavoritesViewController::didSelectRowAtIndexPath(const IndexPath &indexPath) {
    showItemActions(indexPath, false);
    tableView()->deselectRowAtIndexPath(indexPath, true);
}

} // namespace velmor
