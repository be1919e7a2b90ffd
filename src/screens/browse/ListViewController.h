// ListViewController: what the browse screens share. A one-section list of items that the
// screen loads on its own queue, filters while the listener types into the search bar at its
// top, and reloads on the pull-down. The feed is its reference member; favourites, track lists
// and playlists differ where their own classes say.
//
// Loads run on the screen's queue (syncData): the library call and the building of each item
// happen on a worker, which gathers the items into batches and hands each batch to the main
// thread without waiting: the first item at once, then at most one batch a frame (kBatchMs), and
// what is left when the load ends. A load holds the screen only through a guarded pointer: a
// screen closed while its load runs is never touched again, and the items that arrive later are
// dropped.
//
// An arriving batch is appended in arrival order, filtered on its own and its rows inserted at the
// end in one step, so the rows shown are always those that filtering every loaded item would give,
// at a cost that does not grow with the list.
//
// Covers: the screen asks the cover store (CoverStore.h) for the covers of the rows in view and of
// one screen below, again whenever those rows change, and draws each cover into the row showing
// it when it arrives.
//
// A load ends in one of three states, shown in the list's place while it has no rows: failed
// (what went wrong, in the listener's words, and that F5 retries), empty (the screen's own
// text), or not signed in (a "Войти" button that opens the sign-in screen). Every load reads the
// token stored at that moment, so a screen set up before the sign-in loads with the new token.
// Only the latest load of a screen counts: what an earlier one still delivers is dropped.
//
// The screen is handed the application's services when it is made (AppServices.h) and hands them
// on to the track lists and sheets it opens; a load's worker gets only the failure reporter.
//
// Threads: main thread, except the load callbacks (worker threads of syncData).
#pragma once

#include "platform/OperationQueue.h"
#include "screens/AppServices.h"
#include "screens/browse/LoadFailure.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ListStateView.h"
#include "ui/SearchBar.h"
#include "ui/TableViewController.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct playlist_t;
struct track_t;

namespace velmor {

class Item;
class TableViewCell;

class ListViewController : public TableViewController, public SearchBarDelegate {
    Q_OBJECT

  public:
    using ItemList = std::vector<std::shared_ptr<Item>>;

    explicit ListViewController(AppServices &app, QObject *parent = nullptr);
    ~ListViewController() override;

    // Starts a load (the screen's own, not the table's).
    virtual void reloadData() = 0;
    // The pull-down's action.
    void refresh();
    // Recomputes the shown rows from the loaded ones and the search text, and reloads the table.
    void filterData();

    AppServices &app() const { return m_app; }
    // The token stored now (the listener may have signed in or out since the set-up).
    std::optional<QString> token() const;
    const std::shared_ptr<ItemList> &loadedData() const { return m_loadedData; }
    const std::shared_ptr<ItemList> &data() const { return m_data; }
    const std::shared_ptr<Item> &selected() const { return m_selected; }
    SearchBar *searchBar() const { return m_searchBar; }
    ActivityIndicatorView *spinner() const { return m_spinner; }
    // What the list shows in place of rows (hidden while there are rows or a load runs).
    ListStateView *stateView() const { return m_stateView; }
    OperationQueue &syncData() { return m_syncData; }

    // Whether the item is shown for the search text: its title or subtitle holds the text,
    // letter case ignored (Cyrillic included).
    virtual bool itemMatches(const Item &item, const QString &text) const;

    // Table data source and delegate.
    int numberOfRowsInSection(int section) override;
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) override;
    // The row's item by kind and id, so that a reload that brings it again keeps it current.
    QString identityOfRowAtIndexPath(const IndexPath &indexPath) override;

    // Search bar and scrolling.
    void searchBarTextDidChange(const QString &text) override;
    void searchBarSearchButtonClicked() override;
    void searchBarTextDidEndEditing() override;
    void scrollViewWillBeginDragging() override;

    void viewWillAppear(bool animated) override;

    // Main thread: items of a load arrived, in order. Appends them, shows the rows of those that
    // pass the filter, stops the spinner and ends the pull-down.
    void appendLoadedItems(const ItemList &items);
    void appendLoadedItem(const std::shared_ptr<Item> &item) { appendLoadedItems({item}); }

    // Longest wait of a built item before its batch goes to the main thread: about a frame.
    static constexpr int kBatchMs = 16;
    // A load or a list of more items than this gives the memory it freed back to the system
    // when it ends or goes (the reply's parse and the items are many small blocks).
    static constexpr size_t kTrimAfterItems = 1000;

  protected:
    // What a load's worker holds of its screen: a guarded pointer, read on the main thread only,
    // the token the items are built with, which load it is, and the first failure it met
    // (written on the worker, read on the main thread once the library call has returned).
    // The batch under way is the load's worker's alone.
    struct LoadContext : std::enable_shared_from_this<LoadContext> {
        QPointer<ListViewController> screen;
        std::optional<QString> token;
        unsigned generation = 0;
        std::optional<LoadFailure> failure;
        AppServices::FailureReporter reportFailure;
        ItemList batch;
        size_t delivered = 0;
        QElapsedTimer sinceHandOver; // invalid until the first hand-over
    };
    // A new load with the stored token; earlier loads of the screen stop counting.
    std::shared_ptr<LoadContext> makeLoadContext();
    // Main thread: whether the load is the screen's latest, so what it delivers still counts.
    bool isLatestLoad(const LoadContext &context) const {
        return context.generation == m_loadGeneration;
    }
    // Worker thread: adds a built item to the batch under way, handing the batch to the screen
    // when it is due; the screen drops it when it is gone or a later load began. The load's
    // operation holds the context for the whole call.
    static void deliver(LoadContext &context, const std::shared_ptr<Item> &item);
    // Worker thread, inside a library callback that received an error text: logs it, tells the
    // application (a refused token) and keeps the first failure for the load's end.
    static void noteError(LoadContext &context, const char *error);
    // Worker thread, once the library call returned: the load ended; the screen gets the last
    // batch and shows its rows, its empty state or its failure.
    static void finish(LoadContext &context);
    // Main thread: a reload without a stored token shows the sign-in offer, ends the pull-down and
    // returns false; true when there is a token to load with.
    bool checkSignedIn();
    // Main thread: a load that could not even start (say the account id could not be had) ends
    // at once with this failure.
    void failLoad(LoadFailure failure);
    // Main thread: the screen's latest load ended (with its last rows shown, or failed), or one
    // that could not start was given up.
    virtual void loadDidEnd() {}
    // The state an empty list shows after a load that failed in nothing; the screen's own words.
    virtual QString emptyStateHeadline() const { return QStringLiteral("Здесь пока ничего нет"); }
    virtual QString emptyStateDetail() const { return QString(); }
    // Worker thread: the item of a delivered track record (which it frees), with the context's
    // token.
    static std::shared_ptr<Item> itemOfTrack(const LoadContext &context, track_t *track);
    static std::shared_ptr<Item> itemOfPlaylist(const LoadContext &context, playlist_t *playlist);

    // Set-up steps shared by the members.
    // Whether the item is the track that plays now (its row carries the playing mark).
    bool isPlaying(const Item &item) const;
    void setUpLists();
    void setUpListViews(bool withSpinner = true);
    void showLoadingSpinner();
    void setLoadedData(std::shared_ptr<ItemList> list) { m_loadedData = std::move(list); }
    void setSelected(const std::shared_ptr<Item> &item) { m_selected = item; }
    void emptyLoadedData();

    // Row rendering: the reuse identifier of an item's row and what a new or reused cell gets.
    virtual QString reuseIdentifierFor(const Item &item) const;
    virtual TableViewCell *makeCell(const Item &item, const QString &reuseIdentifier);
    virtual void prepareCell(TableViewCell *cell, const Item &item);

    // Delete with confirmation: the row's item becomes `selected` and an alert with the question,
    // "Отмена" (0) and "Удалить" (1) is shown; the chosen index goes to
    // alertViewClickedButtonAtIndex() while the screen exists.
    void confirmDeletion(const IndexPath &indexPath, const QString &question);
    virtual void alertViewClickedButtonAtIndex(int) {}

    // The row actions the members combine.
    void showItemActions(const IndexPath &indexPath, bool isDir);
    // Pushes the track list of a playlist, podcast or album row: the screen that makeTrackList()
    // answers, so the members that open track lists say which.
    void openTrackList(const IndexPath &indexPath);
    virtual ViewController *makeTrackList(const std::shared_ptr<Item> &) { return nullptr; }
    std::shared_ptr<Item> itemAt(const IndexPath &indexPath) const;

    bool focusSearchField() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void loadDidFinish(const LoadContext &context);
    void showEmptyOrFilteredState();
    static void handOver(LoadContext &context);
    void askForCoversInView();
    void showArrivedCover(const QString &address, const QImage &image);
    void followPlayingTrack();
    void centreSpinner();

    AppServices &m_app;
    std::optional<QString> m_playingTrackId; // the id of the track that plays, as last shown
    std::shared_ptr<ItemList> m_loadedData;
    std::shared_ptr<ItemList> m_data;
    std::shared_ptr<Item> m_selected;
    bool m_dataInSync = true; // m_data is what filtering m_loadedData with the search text gives
    QPointer<SearchBar> m_searchBar;
    OperationQueue m_syncData;
    QPointer<ActivityIndicatorView> m_spinner;
    QPointer<ListStateView> m_stateView;
    unsigned m_loadGeneration = 0;
    bool m_isLoading = false;
    std::optional<LoadFailure> m_lastFailure; // of the last load that ended
    bool m_asksForCovers = false;
};

} // namespace velmor
