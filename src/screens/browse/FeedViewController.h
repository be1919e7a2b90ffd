// FeedViewController: the first tab, the listener's personal feed: the playlists the service
// generated for the listener, then the tracks it suggests, in one list. Without a stored token it
// shows that the listener is not signed in, with a button that opens the sign-in screen; the
// application presents that screen itself at the first start, once its window is shown, and
// reloads the feed when a sign-in stores a token.
//
// Threads: main thread; get_feed runs on the load's worker.
#pragma once

#include "screens/browse/ListViewController.h"

struct playlist_t;
struct track_t;

namespace velmor {

class FeedViewController : public ListViewController {
    Q_OBJECT

  public:
    explicit FeedViewController(AppServices &app, QObject *parent = nullptr);

    void reloadData() override;
    // Shows the sign-in screen over the feed, unless one is showing already.
    void presentSignIn();
    void didSelectRowAtIndexPath(const IndexPath &indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(const IndexPath &indexPath) override;

    // The library's callback: one playlist or track, or an error text.
    static int get_feed(void *user_data, playlist_t *playlist, track_t *track, const char *error);

  protected:
    void viewDidLoad() override;
    ViewController *makeTrackList(const std::shared_ptr<Item> &item) override;
    QString reuseIdentifierFor(const Item &item) const override;
    void prepareCell(TableViewCell *cell, const Item &item) override;
    QString emptyStateHeadline() const override;
    QString emptyStateDetail() const override;
};

} // namespace velmor
