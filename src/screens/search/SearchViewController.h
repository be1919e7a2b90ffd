// SearchViewController: the search tab. The listener types a query; when editing ends (Return,
// or the focus leaving the field) the service's text search runs on the screen's queue and every
// hit is filed into one of five lists: the best match, tracks, albums, podcasts and playlists.
// The best match is a row of its own; each other kind is one summary row that opens the detail
// screen with that very list.
//
// Sections: 0 "Лучшее" (the best match), then 1 tracks, 2 albums, 3 podcasts, 4 playlists: each
// with one summary row when its list holds anything, under its name as header while the list
// holds one hit and under an empty header beyond that. A section without rows shows no header.
//
// A search reads the token stored when it starts. One that ends with no hits says so ("Ничего не
// найдено"), one that fails says why and that F5 retries, and without a stored token the list
// offers the sign-in instead.
//
// Threads: main thread; search_tracks runs on the search's worker, which hands each hit to the
// main thread and waits while it is filed.
#pragma once

#include "platform/OperationQueue.h"
#include "screens/AppServices.h"
#include "screens/browse/LoadFailure.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ListStateView.h"
#include "ui/SearchBar.h"
#include "ui/TableViewController.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

struct album_t;
struct playlist_t;
struct track_t;

namespace velmor {

class Item;
class SearchViewControllerDetail;

class SearchViewController : public TableViewController, public SearchBarDelegate {
    Q_OBJECT

  public:
    using ItemList = std::vector<std::shared_ptr<Item>>;
    enum Section {
        SectionBest = 0,
        SectionTracks = 1,
        SectionAlbums = 2,
        SectionPodcasts = 3,
        SectionPlaylists = 4
    };

    explicit SearchViewController(AppServices &app, QObject *parent = nullptr);
    ~SearchViewController() override;

    // Starts a search with the search bar's text (the screen's own, not the table's).
    void reloadData();
    void refresh() { reloadData(); }

    // What the list shows in place of rows (a search without hits, a failure, no sign-in).
    ListStateView *stateView() const { return m_stateView; }
    const std::shared_ptr<ItemList> &best() const { return m_best; }
    const std::shared_ptr<ItemList> &tracks() const { return m_tracks; }
    const std::shared_ptr<ItemList> &albums() const { return m_albums; }
    const std::shared_ptr<ItemList> &podcasts() const { return m_podcasts; }
    const std::shared_ptr<ItemList> &playlists() const { return m_playlists; }
    bool additional() const { return m_additional; }
    const std::shared_ptr<Item> &selected() const { return m_selected; }
    SearchBar *searchBar() const { return m_searchBar; }
    ActivityIndicatorView *spinner() const { return m_spinner; }
    OperationQueue &syncData() { return m_syncData; }

    // The list and name of a summary section (1 to 4); none for any other.
    std::shared_ptr<ItemList> listOfSection(int section) const;
    static QString nameOfSection(int section);

    // Table data source and delegate.
    int numberOfSectionsInTableView() override { return 5; }
    int numberOfRowsInSection(int section) override;
    QString titleForHeaderInSection(int section) override;
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(const IndexPath &indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(const IndexPath &indexPath) override;
    void scrollViewWillBeginDragging() override;
    // Before a search, or after one without hits, the keys go to the field, where typing
    // searches; with hits, to the list.
    bool focusContent() override;

    // Search bar: typing does nothing until editing ends.
    void searchBarSearchButtonClicked() override;
    void searchBarTextDidEndEditing() override;

    // Main thread: files one hit of a search.
    void fileTrackHit(const std::shared_ptr<Item> &item);
    void fileAlbumHit(const std::shared_ptr<Item> &item);
    void filePlaylistHit(const std::shared_ptr<Item> &item);

    static int search_tracks(void *user_data, playlist_t *playlist, album_t *album, track_t *track,
                             const char *error);

  protected:
    void viewDidLoad() override;
    bool focusSearchField() override;

  private:
    // What a search's worker holds of its screen: read on the main thread only.
    struct SearchContext {
        QPointer<SearchViewController> screen;
        std::optional<QString> token;
        unsigned generation = 0;
        std::optional<LoadFailure> failure; // the first the search met (set on its worker)
        AppServices::FailureReporter reportFailure;
    };

    void hitFiled();
    void showSearchHint();
    void searchDidFinish(const SearchContext &context);
    bool hasHits() const;

    AppServices &m_app;
    std::optional<QString> m_playingTrackId; // the id of the track that plays, as last shown
    std::shared_ptr<ItemList> m_best = std::make_shared<ItemList>();
    std::shared_ptr<ItemList> m_tracks = std::make_shared<ItemList>();
    std::shared_ptr<ItemList> m_albums = std::make_shared<ItemList>();
    std::shared_ptr<ItemList> m_podcasts = std::make_shared<ItemList>();
    std::shared_ptr<ItemList> m_playlists = std::make_shared<ItemList>();
    bool m_additional = false;
    std::shared_ptr<Item> m_selected;
    QPointer<SearchBar> m_searchBar;
    QPointer<ActivityIndicatorView> m_spinner;
    QPointer<ListStateView> m_stateView;
    unsigned m_searchGeneration = 0;               // hits of an earlier search are dropped
    QPointer<SearchViewControllerDetail> m_detail; // the detail screen last opened
    OperationQueue m_syncData;
};

} // namespace velmor
