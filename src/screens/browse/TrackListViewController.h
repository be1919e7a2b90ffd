// TrackListViewController: the tracks of one playlist, podcast or album, pushed by the screen
// where the listener chose it. Each push is a screen of its own; going back discards it (a load
// still running then finds it gone and drops its items).
//
// Threads: main thread; get_tracks runs on the load's worker.
#pragma once

#include "screens/browse/ListViewController.h"

namespace velmor {

class TrackListViewController : public ListViewController {
    Q_OBJECT

  public:
    TrackListViewController(const std::shared_ptr<Item> &parent, AppServices &app,
                            QObject *qtParent = nullptr);

    const std::shared_ptr<Item> &parentItem() const { return m_parent; }

    void reloadData() override;
    void didSelectRowAtIndexPath(const IndexPath &indexPath) override;

    static int get_tracks(void *user_data, track_t *track, const char *error);

  protected:
    void viewDidLoad() override;
    void prepareCell(TableViewCell *cell, const Item &item) override;
    QString emptyStateHeadline() const override;

  private:
    std::shared_ptr<Item> m_parent;
};

} // namespace velmor
