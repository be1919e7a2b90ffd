// ListViewController: what the browse screens share. A one-section list of items that the
// screen loads on its own queue, filters while the listener types into the search bar at its
// top, and reloads on the pull-down. The feed is its reference member; favourites, track lists
// and playlists differ where their own classes say.
//
// Loads run on the screen's queue (syncData): the library call and the building of each item
// happen on a worker, which hands each item to the main thread and waits while it is appended.
// A load holds the screen only through a guarded pointer: a screen closed while its load runs
// is never touched again, and the items that arrive later are dropped.
//
// An arriving item is filtered on its own and its row inserted at the end, so the rows shown are
// always those that filtering every loaded item would give, at a cost that does not grow with the
// list.
//
// Threads: main thread, except the load callbacks (worker threads of syncData).
#pragma once

#include "platform/OperationQueue.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/SearchBar.h"
#include "ui/TableViewController.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct playlist_t;
struct track_t;

namespace velmor {

class AppDelegate;
class Item;
class TableViewCell;

class ListViewController : public TableViewController, public SearchBarDelegate {
    Q_OBJECT

  public:
    using ItemList = std::vector<std::shared_ptr<Item>>;

    explicit ListViewController(QObject *parent = nullptr);
    ~ListViewController() override;

    // Starts a load (the screen's own, not the table's).
    virtual void reloadData() = 0;
    // The pull-down's action.
    void refresh();
    // Recomputes the shown rows from the loaded ones and the search text, and reloads the table.
    void filterData();

    AppDelegate *appDelegate() const { return m_appDelegate; }
    const std::optional<QString> &token() const { return m_token; }
    const std::shared_ptr<ItemList> &loadedData() const { return m_loadedData; }
    const std::shared_ptr<ItemList> &data() const { return m_data; }
    const std::shared_ptr<Item> &selected() const { return m_selected; }
    SearchBar *searchBar() const { return m_searchBar; }
    ActivityIndicatorView *spinner() const { return m_spinner; }
    OperationQueue &syncData() { return m_syncData; }

    // Whether the item is shown for the search text: its title or subtitle holds the text,
    // letter case ignored (Cyrillic included).
    virtual bool itemMatches(const Item &item, const QString &text) const;

    // Table data source and delegate.
    int numberOfRowsInSection(int section) override;
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) override;

    // Search bar and scrolling.
    void searchBarTextDidChange(const QString &text) override;
    void searchBarSearchButtonClicked() override;
    void searchBarTextDidEndEditing() override;
    void scrollViewWillBeginDragging() override;

    void viewWillAppear(bool animated) override;

    // Main thread: one item of a load arrived. Appends it, shows its row if it passes the
    // filter, stops the spinner and ends the pull-down.
    void appendLoadedItem(const std::shared_ptr<Item> &item);

  protected:
    // What a load's worker holds of its screen: a guarded pointer, read on the main thread only,
    // and the token the items are built with.
    struct LoadContext {
        QPointer<ListViewController> screen;
        std::optional<QString> token;
    };
    std::shared_ptr<LoadContext> makeLoadContext();
    // Worker thread: hands a built item to the screen and waits, or drops it when the screen is
    // gone. The load's operation holds the context for the whole library call.
    static void deliver(LoadContext &context, const std::shared_ptr<Item> &item);
    // Worker thread: the item of a delivered track record (which it frees), with the context's
    // token.
    static std::shared_ptr<Item> itemOfTrack(const LoadContext &context, track_t *track);
    static std::shared_ptr<Item> itemOfPlaylist(const LoadContext &context, playlist_t *playlist);

    // Set-up steps shared by the members.
    void takeAppDelegate();
    void setUpLists();
    void readToken();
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
    void openTrackList(const IndexPath &indexPath);
    std::shared_ptr<Item> itemAt(const IndexPath &indexPath) const;

    bool focusSearchField() override;

  private:
    AppDelegate *m_appDelegate = nullptr;
    std::optional<QString> m_token;
    std::shared_ptr<ItemList> m_loadedData;
    std::shared_ptr<ItemList> m_data;
    std::shared_ptr<Item> m_selected;
    bool m_dataInSync = true; // m_data is what filtering m_loadedData with the search text gives
    QPointer<SearchBar> m_searchBar;
    OperationQueue m_syncData;
    QPointer<ActivityIndicatorView> m_spinner;
};

} // namespace velmor
