// PlaylistsViewController: the tab of the listener's own playlists. A playlist opens as a track
// list; its detail button offers the whole playlist to the queue; in editing mode (the edit
// button) a playlist is deleted from the account once the listener confirms it.
//
// Its spinner turns in the empty list from the start of a load, the fetch of the account id
// included: the first load fetches and stores the id when none is stored yet, which the
// favourites screen needs too.
//
// Threads: main thread; get_user_playlists runs on the load's worker.
#pragma once

#include "screens/browse/ListViewController.h"

namespace velmor {

class AlertView;

class PlaylistsViewController : public ListViewController {
    Q_OBJECT

  public:
    explicit PlaylistsViewController(AppServices &app, QObject *parent = nullptr);

    void reloadData() override;
    bool itemMatches(const Item &item, const QString &text) const override;

    void didSelectRowAtIndexPath(const IndexPath &indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(const IndexPath &) override { return true; }
    void commitEditingStyle(int style, const IndexPath &indexPath) override;
    // The delete confirmation's answer: 0 "Отмена", 1 "Удалить".
    void alertViewClickedButtonAtIndex(int buttonIndex) override;

    static int get_user_playlists(void *user_data, playlist_t *playlist, const char *error);

  protected:
    void viewDidLoad() override;
    ViewController *makeTrackList(const std::shared_ptr<Item> &item) override;
    QString reuseIdentifierFor(const Item &item) const override;
    void prepareCell(TableViewCell *cell, const Item &item) override;
    QString emptyStateHeadline() const override;
    QString emptyStateDetail() const override;
};

} // namespace velmor
