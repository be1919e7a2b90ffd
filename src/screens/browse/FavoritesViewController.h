// FavoritesViewController: the tab of the listener's liked tracks. Its list is the application's
// liked-tracks list itself (LikedTracks.h), which the player screen reads to show whether the
// playing track is liked; each load empties that list and fills it again, and a like or unlike
// accepted in between changes it, after which the rows are filtered and counted again. A load's
// end tells the list's other readers (the player's heart) that it was refilled.
//
// Unlike the other list screens its state is made when it is created, at launch, and its first
// load starts right then (which also sets up its view), so the liked list fills before the tab
// is ever shown. A load needs both a stored token and a stored account id; the id is fetched
// at creation when only the token is there.
//
// Threads: main thread; get_favorites runs on the load's worker.
#pragma once

#include "screens/browse/ListViewController.h"

namespace velmor {

class FavoritesViewController : public ListViewController {
    Q_OBJECT

  public:
    explicit FavoritesViewController(AppServices &app, QObject *parent = nullptr);

    void reloadData() override;
    void didSelectRowAtIndexPath(const IndexPath &indexPath) override;

    static int get_favorites(void *user_data, track_t *track, const char *error);

  protected:
    void viewDidLoad() override;
    void loadDidEnd() override;
    void prepareCell(TableViewCell *cell, const Item &item) override;
    QString emptyStateHeadline() const override;
    QString emptyStateDetail() const override;
};

} // namespace velmor
