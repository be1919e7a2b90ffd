// SearchViewControllerDetail: every hit of one kind of the current search (tracks, albums,
// podcasts or playlists), pushed from the search screen's summary row. Its list is the search
// screen's list of that kind itself, so hits that the running search files later show here too.
// Albums, podcasts and playlists open their track list; tracks and episodes open the action sheet.
//
// Threads: main thread only.
#pragma once

#include "screens/AppServices.h"
#include "ui/TableViewController.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velmor {

class Item;

class SearchViewControllerDetail : public TableViewController {
    Q_OBJECT

  public:
    using ItemList = std::vector<std::shared_ptr<Item>>;

    SearchViewControllerDetail(std::shared_ptr<ItemList> data, const QString &title,
                               AppServices &app, QObject *parent = nullptr);

    const std::shared_ptr<ItemList> &data() const { return m_data; }
    const std::shared_ptr<Item> &selected() const { return m_selected; }

    int numberOfRowsInSection(int section) override;
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(const IndexPath &indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(const IndexPath &indexPath) override;

    void viewWillAppear(bool animated) override;

  protected:
    void viewDidLoad() override;

  public:
    // What the search screens share for an item's row and for choosing it.
    // A row of an item: "dir" with the detail button for playlists, podcasts and albums, "cell"
    // for the rest, showing what every list's row shows (the length, the playing mark); the
    // cover goes into the cell's image view, now or when it arrives.
    static TableViewCell *itemCell(TableView *table, Item &item,
                                   const std::optional<QString> &playingTrackId);
    // Choosing an item's row: tracks and episodes open the action sheet (only with a stored
    // token), playlists, podcasts and albums push their track list.
    static void chooseItem(ViewController *screen, AppServices &app, const IndexPath &indexPath,
                           const std::shared_ptr<Item> &item);
    // The action sheet for the item (or its whole track list); the row's indicator, if its cell
    // has one, turns until the sheet is done.
    static void showItemActions(ViewController *screen, AppServices &app, TableView *table,
                                const IndexPath &indexPath, const std::shared_ptr<Item> &item,
                                bool isDir);

  private:
    std::shared_ptr<Item> itemAt(const IndexPath &indexPath) const;

    AppServices &m_app;
    std::optional<QString> m_playingTrackId; // the id of the track that plays, as last shown
    std::shared_ptr<ItemList> m_data;
    std::shared_ptr<Item> m_selected;
};

} // namespace velmor
