/*
 * Shows a list of items that it shares with its creator and acts on taps in it. Index paths go
 * through itemAt, so a path outside the list yields null and no action follows. A tap leads to
 * chooseItem, which opens the action sheet or pushes a track list, while the detail button goes
 * straight to showItemActions. The static functions at the end get what they need as arguments and
 * use no member state, so another screen can build the same rows and react to them alike.
 */
#include "screens/search/SearchViewControllerDetail.h"

#include "model/Item.h"
#include "platform/UserDefaults.h"
#include "screens/actions/ActionSheet.h"
#include "screens/browse/ItemRow.h"
#include "screens/browse/TrackListViewController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/NavigationController.h"
#include "ui/TabBarController.h"
#include "ui/TableViewCell.h"

namespace velmor {

// A null list becomes an empty one, so m_data is never null and the methods below use it
// unchecked.
SearchViewControllerDetail::SearchViewControllerDetail(std::shared_ptr<ItemList> data,
                                                       const QString &title, AppServices &app,
                                                       QObject *parent)
    : TableViewController(parent), m_app(app),
      m_data(data ? std::move(data) : std::make_shared<ItemList>()) {
    setTitle(title);
}

// With three items, rows 0 to 2 give an item; row 3, row -1 or a section other than 0 gives null.
// The returned pointer shares ownership, so the item outlives a change to the list while the
// caller works with it.
std::shared_ptr<Item> SearchViewControllerDetail::itemAt(const IndexPath &indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= int(m_data->size()))
        return nullptr;
    return (*m_data)[indexPath.row];
}

int SearchViewControllerDetail::numberOfRowsInSection(int section) {
    return section == 0 ? int(m_data->size()) : 0;
}

TableViewCell *SearchViewControllerDetail::cellForRowAtIndexPath(const IndexPath &indexPath) {
    std::shared_ptr<Item> item = itemAt(indexPath);
    return item ? itemCell(tableView(), *item, m_playingTrackId) : nullptr;
}

void SearchViewControllerDetail::viewDidLoad() {
    TableViewController::viewDidLoad();
    followPlayingTrack(m_app.player(), this, m_playingTrackId,
                       [this] { tableView()->reloadVisibleRows(); });
}

void SearchViewControllerDetail::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Hits filed while another screen was on top.
    tableView()->reloadData();
}

void SearchViewControllerDetail::didSelectRowAtIndexPath(const IndexPath &indexPath) {
    if (std::shared_ptr<Item> item = itemAt(indexPath)) {
        m_selected = item;
        chooseItem(this, m_app, indexPath, item);
    }
    // Runs even when no item was found, so the row does not stay highlighted.
    tableView()->deselectRowAtIndexPath(indexPath, true);
}

void SearchViewControllerDetail::accessoryButtonTappedForRowWithIndexPath(
    const IndexPath &indexPath) {
    if (std::shared_ptr<Item> item = itemAt(indexPath)) {
        m_selected = item;
        // A plain true will do, because itemCell gives the detail button only to playlists,
        // podcasts and albums.
        showItemActions(this, m_app, tableView(), indexPath, item, true);
    }
}

TableViewCell *SearchViewControllerDetail::itemCell(TableView *table, Item &item,
                                                    const std::optional<QString> &playingTrackId) {
    const bool isDir = item.itemType() == Item::Playlist || item.itemType() == Item::Podcast ||
                       item.itemType() == Item::Album;
    // Separate identifiers keep two reuse pools, so a cell with a detail button does not come back
    // for a track, which needs an indicator there.
    const QString identifier = isDir ? QStringLiteral("dir") : QStringLiteral("cell");
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleSubtitle, identifier);
    if (isDir)
        cell->setAccessoryType(TableViewCell::AccessoryDetailDisclosureButton);
    else
        giveRowAFreshIndicator(*cell);
    // A reused cell brings its old image view along, so the item is tied to the view each time its
    // row is built, and before the download that draws into it.
    item.setImageView(cell->imageView());
    showItemInRow(*cell, item, isPlayingTrack(item, playingTrackId));
    if (!item.coverImage())
        item.downloadSmallImage(); // drawn into the row's image view when it comes
    return cell;
}

void SearchViewControllerDetail::chooseItem(ViewController *screen, AppServices &app,
                                            const IndexPath &indexPath,
                                            const std::shared_ptr<Item> &item) {
    // Null when the screen is no table screen; a track or episode then does nothing, since the
    // sheet's row is looked up in a table.
    auto *table = qobject_cast<TableViewController *>(screen);
    switch (item->itemType()) {
    case Item::Track:
    case Item::PodcastEpisode:
        if (UserDefaults::standard().token() && table)
            showItemActions(screen, app, table->tableView(), indexPath, item, false);
        break;
    case Item::Playlist:
    case Item::Podcast:
    case Item::Album:
        // The track list is created only once there is a navigation controller to take it.
        if (NavigationController *navigation = screen->navigationController())
            navigation->pushViewController(new TrackListViewController(item, app), true);
        break;
    default:
        break;
    }
}

void SearchViewControllerDetail::showItemActions(ViewController *screen, AppServices &app,
                                                 TableView *table, const IndexPath &indexPath,
                                                 const std::shared_ptr<Item> &item, bool isDir) {
    // Weak, because the sheet can finish after the row's cell is gone; the callback then finds
    // null and does nothing.
    QPointer<ActivityIndicatorView> indicator;
    if (TableViewCell *cell = table ? table->cellForRowAtIndexPath(indexPath) : nullptr)
        indicator = cell->accessoryView();
    if (indicator)
        indicator->startAnimating();
    auto sheet = ActionSheet::initWithItem(item, isDir, app, [indicator] {
        if (indicator)
            indicator->stopAnimating();
    });
    TabBarController *tabs = screen->tabBarController();
    sheet->showFromTabBar(tabs ? tabs->tabBar() : screen->view());
}

} // namespace velmor
