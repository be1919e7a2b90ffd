#include "screens/browse/ListViewController.h"

#include "app/AppDelegate.h"
#include "model/Item.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "screens/actions/ActionSheet.h"
#include "screens/browse/TrackListViewController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/PlainText.h"
#include "ui/RefreshControl.h"
#include "ui/TabBarController.h"
#include "ui/TableViewCell.h"

#include "cVelmorMusic.h"

namespace velmor {

ListViewController::ListViewController(QObject *parent) : TableViewController(parent) {}

ListViewController::~ListViewController() {
    // Loads that have not started are dropped; running ones find the screen gone.
    m_syncData.cancelAllOperations();
}

// ---- set-up ----------------------------------------------------------------------------------

void ListViewController::takeAppDelegate() {
    m_appDelegate = AppDelegate::shared();
}

void ListViewController::setUpLists() {
    m_loadedData = std::make_shared<ItemList>();
    m_data = std::make_shared<ItemList>();
}

void ListViewController::readToken() {
    m_token = UserDefaults::standard().token();
}

void ListViewController::setUpListViews(bool withSpinner) {
    auto *searchBar = new SearchBar;
    searchBar->setGeometry(0, 70, 320, 44);
    tableView()->setTableHeaderView(searchBar);
    searchBar->setDelegate(this);
    searchBar->setPlaceholder(QStringLiteral("Поиск:"));
    m_searchBar = searchBar;

    auto *refreshControl = new RefreshControl;
    refreshControl->setAttributedTitle(QString());
    refreshControl->setAction([this] { refresh(); });
    setRefreshControl(refreshControl);

    if (withSpinner) {
        auto *spinner = new ActivityIndicatorView(ActivityIndicatorView::StyleGray);
        tableView()->addSubview(spinner);
        spinner->setTag(12);
        m_spinner = spinner;
    }
}

void ListViewController::showLoadingSpinner() {
    if (!m_spinner)
        return;
    const QRect bounds = view()->rect();
    m_spinner->setCenter(QPointF(bounds.width() * 0.5, bounds.height() * 0.5));
    if (!refreshControl() || !refreshControl()->isRefreshing())
        m_spinner->startAnimating();
}

void ListViewController::emptyLoadedData() {
    if (m_loadedData)
        m_loadedData->clear();
    // With a filter, the shown rows are a copy and stay until the first item arrives.
    m_dataInSync = m_data == m_loadedData;
    tableView()->setEmptyText(QString());
    tableView()->reloadData();
}

// ---- loading ---------------------------------------------------------------------------------

void ListViewController::refresh() {
    reloadData();
}

std::shared_ptr<ListViewController::LoadContext> ListViewController::makeLoadContext() {
    auto context = std::make_shared<LoadContext>();
    context->screen = this;
    context->token = m_token;
    return context;
}

void ListViewController::deliver(LoadContext &context, const std::shared_ptr<Item> &item) {
    runOnMainAndWait([&] {
        if (ListViewController *screen = context.screen.data())
            screen->appendLoadedItem(item);
    });
}

// A screen that read no token builds items that carry none.
std::shared_ptr<Item> ListViewController::itemOfTrack(const LoadContext &context, track_t *track) {
    std::shared_ptr<Item> item = Item::withTrack(track, context.token.value_or(QString()));
    c_velmor_music_track_free(track);
    if (!context.token)
        item->setToken(std::nullopt);
    return item;
}

std::shared_ptr<Item> ListViewController::itemOfPlaylist(const LoadContext &context,
                                                         playlist_t *playlist) {
    std::shared_ptr<Item> item = Item::withPlaylist(playlist, context.token.value_or(QString()));
    c_velmor_music_playlist_free(playlist);
    if (!context.token)
        item->setToken(std::nullopt);
    return item;
}

void ListViewController::appendLoadedItem(const std::shared_ptr<Item> &item) {
    if (!m_loadedData)
        return;
    m_loadedData->push_back(item);
    if (!m_dataInSync) {
        // A filter kept the rows of an earlier load on screen until this first item: filter all.
        filterData();
    } else if (m_data == m_loadedData) {
        tableView()->insertRowsAtIndexPaths({IndexPath{0, int(m_data->size()) - 1}});
    } else if (itemMatches(*item, m_searchBar ? m_searchBar->text() : QString())) {
        m_data->push_back(item);
        tableView()->insertRowsAtIndexPaths({IndexPath{0, int(m_data->size()) - 1}});
    }
    if (m_spinner)
        m_spinner->stopAnimating();
    if (refreshControl())
        refreshControl()->endRefreshing();
}

// ---- filtering -------------------------------------------------------------------------------

bool ListViewController::itemMatches(const Item &item, const QString &text) const {
    const std::optional<QString> title = item.title();
    if (title && title->contains(text, Qt::CaseInsensitive))
        return true;
    const std::optional<QString> subtitle = item.subtitle();
    return subtitle && subtitle->contains(text, Qt::CaseInsensitive);
}

void ListViewController::filterData() {
    const QString text = m_searchBar ? m_searchBar->text() : QString();
    if (text.isEmpty()) {
        m_data = m_loadedData;
    } else {
        auto filtered = std::make_shared<ItemList>();
        for (const auto &item : *m_loadedData)
            if (itemMatches(*item, text))
                filtered->push_back(item);
        m_data = std::move(filtered);
    }
    m_dataInSync = true;
    tableView()->setEmptyText(
        m_data->empty() && !text.isEmpty() ? QStringLiteral("Ничего не найдено") : QString());
    tableView()->reloadData();
}

// ---- rows ------------------------------------------------------------------------------------

int ListViewController::numberOfRowsInSection(int) {
    return m_data ? int(m_data->size()) : 0;
}

std::shared_ptr<Item> ListViewController::itemAt(const IndexPath &indexPath) const {
    if (!m_data || indexPath.row < 0 || indexPath.row >= int(m_data->size()))
        return nullptr;
    return (*m_data)[indexPath.row];
}

QString ListViewController::reuseIdentifierFor(const Item &) const {
    return QStringLiteral("cell");
}

TableViewCell *ListViewController::makeCell(const Item &, const QString &reuseIdentifier) {
    return new TableViewCell(TableViewCell::StyleSubtitle, reuseIdentifier);
}

void ListViewController::prepareCell(TableViewCell *, const Item &) {}

TableViewCell *ListViewController::cellForRowAtIndexPath(const IndexPath &indexPath) {
    std::shared_ptr<Item> item = itemAt(indexPath);
    if (!item)
        return nullptr;
    const QString identifier = reuseIdentifierFor(*item);
    TableViewCell *cell = tableView()->dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = makeCell(*item, identifier);
    prepareCell(cell, *item);
    item->setImageView(cell->imageView());
    cell->setText(item->title().value_or(QString()));
    cell->setDetailText(item->subtitle().value_or(QString()));
    if (std::optional<QImage> cover = item->coverImage())
        cell->imageView()->setImage(*cover);
    return cell;
}

// ---- row actions -----------------------------------------------------------------------------

void ListViewController::showItemActions(const IndexPath &indexPath, bool isDir) {
    std::shared_ptr<Item> item = itemAt(indexPath);
    if (!item)
        return;
    m_selected = item;
    QPointer<ActivityIndicatorView> indicator;
    if (TableViewCell *cell = tableView()->cellForRowAtIndexPath(indexPath))
        indicator = cell->accessoryView();
    if (indicator)
        indicator->startAnimating();
    auto sheet = ActionSheet::initWithItem(item, isDir, [indicator] {
        if (indicator)
            indicator->stopAnimating();
    });
    TabBarController *tabs = tabBarController();
    sheet->showFromTabBar(tabs ? tabs->tabBar() : view());
}

void ListViewController::confirmDeletion(const IndexPath &indexPath, const QString &question) {
    std::shared_ptr<Item> item = itemAt(indexPath);
    if (!item)
        return;
    m_selected = item;
    QPointer<ListViewController> guard(this);
    auto *alert = new AlertView(
        question, PlainText::oneLine(item->title().value_or(QString())),
        [guard](int index) {
            if (guard)
                guard->alertViewClickedButtonAtIndex(index);
        },
        QStringLiteral("Отмена"), {QStringLiteral("Удалить")}, view());
    alert->show();
}

void ListViewController::openTrackList(const IndexPath &indexPath) {
    std::shared_ptr<Item> item = itemAt(indexPath);
    if (!item)
        return;
    m_selected = item;
    auto *trackList = new TrackListViewController(item);
    if (NavigationController *navigation = navigationController())
        navigation->pushViewController(trackList, true);
    else
        delete trackList;
}

// ---- search bar and scrolling ----------------------------------------------------------------

void ListViewController::searchBarTextDidChange(const QString &) {
    filterData();
}

void ListViewController::searchBarSearchButtonClicked() {
    if (m_searchBar)
        m_searchBar->resignFirstResponder();
}

void ListViewController::searchBarTextDidEndEditing() {
    if (m_searchBar)
        m_searchBar->resignFirstResponder();
}

void ListViewController::scrollViewWillBeginDragging() {
    if (m_searchBar)
        m_searchBar->resignFirstResponder();
}

void ListViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    tableView()->setContentOffset(QPoint(0, 44), false);
}

bool ListViewController::focusSearchField() {
    return TableViewController::focusSearchField();
}

} // namespace velmor
