#include "screens/browse/FavoritesViewController.h"

#include "app/AppDelegate.h"
#include "model/Item.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "ui/TableViewCell.h"

#include "cVelmorMusic.h"

namespace velmor {

FavoritesViewController::FavoritesViewController(QObject *parent) : ListViewController(parent) {
    takeAppDelegate();
    setUpLists();
    // Without an application (a screen made on its own) the list is a private one.
    if (AppDelegate *delegate = appDelegate())
        setLoadedData(delegate->likedTracks());
    readToken();
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.integerForKey(QStringLiteral("uid")) == 0 && token()) {
        // On the main thread on purpose: the launch waits for the id, so the first load can run.
        const int uid = c_velmor_music_get_uid(token()->toUtf8().constData());
        if (uid != 0)
            defaults.setInteger(uid, QStringLiteral("uid"));
    }
    reloadData();
}

void FavoritesViewController::viewDidLoad() {
    setTitle(QStringLiteral("Избранное"));
    setUpListViews();
    tableView()->setAccessibleName(QStringLiteral("Избранные треки"));
}

void FavoritesViewController::reloadData() {
    syncData().cancelAllOperations();
    UserDefaults &defaults = UserDefaults::standard();
    const std::optional<QString> token = defaults.token();
    if (!token)
        return;
    const int uid = int(defaults.integerForKey(QStringLiteral("uid")));
    if (uid == 0)
        return;
    // Asking for the view sets it up first when the tab was never shown (the load at launch).
    showLoadingSpinner();
    emptyLoadedData();
    std::shared_ptr<LoadContext> context = makeLoadContext();
    const QByteArray tokenText = token->toUtf8();
    syncData().addOperation([context, tokenText, uid] {
        c_velmor_music_get_favorites(tokenText.constData(), "100x100", uid, context.get(),
                                     &FavoritesViewController::get_favorites);
    });
}

int FavoritesViewController::get_favorites(void *user_data, track_t *track, const char *error) {
    auto *context = static_cast<LoadContext *>(user_data);
    if (error) {
        qCWarning(lcVelmor, "%s", error);
        AppDelegate::noteFailure(error);
    }
    if (track)
        deliver(*context, itemOfTrack(*context, track));
    return 0;
}

TableViewCell *FavoritesViewController::makeCell(const Item &item, const QString &reuseIdentifier) {
    // The indicator comes with the cell and stays with it when the cell is reused.
    TableViewCell *cell = ListViewController::makeCell(item, reuseIdentifier);
    cell->setAccessoryView(new ActivityIndicatorView(ActivityIndicatorView::StyleGray));
    return cell;
}

void FavoritesViewController::didSelectRowAtIndexPath(const IndexPath &indexPath) {
    showItemActions(indexPath, false);
    tableView()->deselectRowAtIndexPath(indexPath, true);
}

} // namespace velmor
