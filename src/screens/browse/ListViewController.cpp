#include "screens/browse/ListViewController.h"

#include "model/CoverStore.h"
#include "model/Item.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/MemoryTrim.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "screens/actions/ActionSheet.h"
#include "screens/browse/ItemRow.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/ListStateView.h"
#include "ui/NavigationController.h"
#include "ui/PlainText.h"
#include "ui/RefreshControl.h"
#include "ui/TabBarController.h"
#include "ui/TableViewCell.h"

#include "cVelmorMusic.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>

namespace velmor {

ListViewController::ListViewController(AppServices &app, QObject *parent)
    : TableViewController(parent), m_app(app) {}

ListViewController::~ListViewController() {
    // Loads that have not started are dropped; running ones find the screen gone.
    m_syncData.cancelAllOperations();
    // The flag is set in setUpListViews, where the screen is connected to ask for covers; a screen
    // that never set up its views leaves the store alone.
    if (m_asksForCovers)
        CoverStore::shared().want(this, {});
    // The items go with the lists after this body; the trim runs once they have.
    if (m_loadedData && m_loadedData->size() > kTrimAfterItems && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [] { OperationQueue().addOperation(returnFreedMemoryToSystem); });
}

// ---- set-up ----------------------------------------------------------------------------------

void ListViewController::setUpLists() {
    // Two separate lists at first. A load that begins with emptyLoadedData therefore finds them
    // different and marks the rows out of step, and its first batch goes through filterData, which
    // makes both pointers name one list when no filter is set.
    m_loadedData = std::make_shared<ItemList>();
    m_data = std::make_shared<ItemList>();
}

std::optional<QString> ListViewController::token() const {
    return UserDefaults::standard().token();
}

bool ListViewController::isPlaying(const Item &item) const {
    return isPlayingTrack(item, m_playingTrackId);
}

void ListViewController::followPlayingTrack() {
    velmor::followPlayingTrack(m_app.player(), this, m_playingTrackId,
                               [this] { tableView()->reloadVisibleRows(); });
}

void ListViewController::setUpListViews(bool withSpinner) {
    followPlayingTrack();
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

    connect(tableView(), &TableView::rowsInViewChanged, this,
            &ListViewController::askForCoversInView);
    connect(&CoverStore::shared(), &CoverStore::coverArrived, this,
            &ListViewController::showArrivedCover);
    m_asksForCovers = true;

    if (withSpinner) {
        auto *spinner = new ActivityIndicatorView(ActivityIndicatorView::StyleGray);
        tableView()->addSubview(spinner);
        spinner->setTag(12);
        m_spinner = spinner;
        tableView()->viewport()->installEventFilter(this);
    }
    m_stateView = new ListStateView(tableView());
    // A screen loads before its view is first shown (the favourites at launch): the view shows
    // how that load ended.
    showEmptyOrFilteredState();
}

void ListViewController::showLoadingSpinner() {
    if (!m_spinner)
        return;
    centreSpinner();
    if (!refreshControl() || !refreshControl()->isRefreshing())
        m_spinner->startAnimating();
}

// In the middle of the list's viewport, its parent.
void ListViewController::centreSpinner() {
    if (QWidget *list = m_spinner ? m_spinner->parentWidget() : nullptr)
        m_spinner->setCenter(QPointF(list->width() * 0.5, list->height() * 0.5));
}

// A screen's first load starts before its tab has laid it out at its final size: the spinner
// follows the list's size, so it stays centred.
bool ListViewController::eventFilter(QObject *watched, QEvent *event) {
    if (m_spinner && watched == m_spinner->parentWidget() && event->type() == QEvent::Resize)
        centreSpinner();
    return TableViewController::eventFilter(watched, event);
}

void ListViewController::emptyLoadedData() {
    // A refresh keeps the rows on screen until the first new item arrives: they are shown from a
    // copy meanwhile. (With a filter, the shown rows are a copy already.)
    if (m_data && m_data == m_loadedData && !m_data->empty() && refreshControl() &&
        refreshControl()->isRefreshing())
        m_data = std::make_shared<ItemList>(*m_loadedData);
    if (m_loadedData)
        m_loadedData->clear();
    m_dataInSync = m_data == m_loadedData;
    tableView()->setEmptyText(QString());
    if (m_stateView)
        m_stateView->clearState();
    tableView()->reloadData();
}

// ---- loading ---------------------------------------------------------------------------------

void ListViewController::refresh() {
    reloadData();
}

std::shared_ptr<ListViewController::LoadContext> ListViewController::makeLoadContext() {
    auto context = std::make_shared<LoadContext>();
    context->screen = this;
    context->token = token();
    context->generation = ++m_loadGeneration;
    context->reportFailure = m_app.failureReporter();
    m_isLoading = true;
    m_lastFailure.reset();
    if (m_stateView)
        m_stateView->clearState();
    return context;
}

void ListViewController::deliver(LoadContext &context, const std::shared_ptr<Item> &item) {
    // The time is checked only when an item arrives, so the last items may wait in the batch until
    // finish hands them over.
    context.batch.push_back(item);
    ++context.delivered;
    // The first item goes at once, so the first row shows as soon as the reply is read.
    if (!context.sinceHandOver.isValid() || context.sinceHandOver.elapsed() >= kBatchMs)
        handOver(context);
}

// Without waiting for the main thread: the worker goes on building the next batch meanwhile.
// Hand-overs from one worker run in the order they were made, so batches keep the reply's order
// and all of them come before the load's end.
void ListViewController::handOver(LoadContext &context) {
    context.sinceHandOver.start();
    runOnMain([context = context.shared_from_this(), batch = std::move(context.batch)] {
        ListViewController *screen = context->screen.data();
        if (screen && screen->isLatestLoad(*context))
            screen->appendLoadedItems(batch);
    });
    context.batch = {};
}

void ListViewController::noteError(LoadContext &context, const char *error) {
    if (!error)
        return;
    qCWarning(lcVelmor, "%s", error);
    if (context.reportFailure)
        context.reportFailure(error);
    if (!context.failure)
        context.failure = kindOfError(error);
}

void ListViewController::finish(LoadContext &context) {
    if (!context.batch.empty())
        handOver(context);
    runOnMainAndWait([&] {
        ListViewController *screen = context.screen.data();
        if (screen && screen->isLatestLoad(context))
            screen->loadDidFinish(context);
    });
    // Here, on the load's worker, once the library has freed the reply and its parse, and once
    // the main thread has every row: a trim holds the allocator's locks for a while, and the main
    // thread frees the batches the worker allocated.
    if (context.delivered > kTrimAfterItems)
        returnFreedMemoryToSystem();
}

void ListViewController::loadDidFinish(const LoadContext &context) {
    m_isLoading = false;
    m_lastFailure = context.failure;
    if (m_spinner)
        m_spinner->stopAnimating();
    if (refreshControl())
        refreshControl()->endRefreshing();
    if (context.failure && m_loadedData && !m_loadedData->empty())
        qCWarning(lcVelmor, "a load ended early: %s",
                  qPrintable(loadFailureDetail(*context.failure)));
    // A load that brought nothing takes away the rows an earlier one left on screen.
    if (!m_dataInSync)
        filterData();
    showEmptyOrFilteredState();
    loadDidEnd();
}

void ListViewController::failLoad(LoadFailure failure) {
    // Ends a load that never reached the library, so a local context with only a generation and a
    // failure is enough. Raising the generation shuts out a running load, and also makes it
    // non-zero, without which the state view would count the list as never loaded.
    LoadContext ended;
    ended.generation = ++m_loadGeneration;
    ended.failure = failure;
    m_syncData.cancelAllOperations();
    loadDidFinish(ended);
}

bool ListViewController::checkSignedIn() {
    if (token())
        return true;
    view(); // the offer lives in the list's view, which a screen loading at launch has not shown
    // A load still running belongs to the account that signed out.
    m_syncData.cancelAllOperations();
    ++m_loadGeneration;
    m_isLoading = false;
    m_lastFailure.reset();
    if (m_spinner)
        m_spinner->stopAnimating();
    if (refreshControl())
        refreshControl()->endRefreshing();
    if (m_loadedData && !m_loadedData->empty())
        emptyLoadedData();
    if (!m_dataInSync)
        filterData(); // the rows a refresh kept on screen go too
    if (m_stateView) {
        m_stateView->showState(QStringLiteral("Вы не вошли в Velmor"),
                               QStringLiteral("Войдите, чтобы слушать свою музыку."),
                               QStringLiteral("Войти"), [app = &m_app] { app->showSignIn(); });
    }
    return false;
}

// The state of an empty list once nothing is loading: a filter that hides every row, the
// failure of the last load, or the screen's empty text. A list with rows shows no state.
void ListViewController::showEmptyOrFilteredState() {
    if (!m_stateView)
        return;
    // The order of the tests decides. Visible rows win over everything; then a filter that hides
    // all loaded rows is reported, even during a load. With 40 items loaded and none matching, the
    // listener reads that nothing was found, not that the list is empty.
    const QString filter = m_searchBar ? m_searchBar->text() : QString();
    if (m_data && !m_data->empty()) {
        m_stateView->clearState();
    } else if (!filter.isEmpty() && m_loadedData && !m_loadedData->empty()) {
        m_stateView->showState(QStringLiteral("Ничего не найдено"),
                               QStringLiteral("Ни одно название не содержит «%1».").arg(filter));
    } else if (m_isLoading || m_loadGeneration == 0) {
        m_stateView->clearState(); // still loading, or never asked to load
    } else if (m_lastFailure) {
        m_stateView->showState(loadFailureHeadline(), loadFailureDetail(*m_lastFailure));
    } else {
        m_stateView->showState(emptyStateHeadline(), emptyStateDetail());
    }
}

// A screen that read no token builds items that carry none.
std::shared_ptr<Item> ListViewController::itemOfTrack(const LoadContext &context, track_t *track) {
    std::shared_ptr<Item> item = Item::withTrack(track, context.token.value_or(QString()));
    // The library's track is given up here, so a callback must not touch it after this call.
    c_velmor_music_track_free(track);
    if (!context.token)
        item->setToken(std::nullopt);
    return item;
}

std::shared_ptr<Item> ListViewController::itemOfPlaylist(const LoadContext &context,
                                                         playlist_t *playlist) {
    std::shared_ptr<Item> item = Item::withPlaylist(playlist, context.token.value_or(QString()));
    // As with a track, the playlist is freed once the item has been built from it.
    c_velmor_music_playlist_free(playlist);
    if (!context.token)
        item->setToken(std::nullopt);
    return item;
}

void ListViewController::appendLoadedItems(const ItemList &items) {
    if (!m_loadedData || items.empty())
        return;
    const int shownBefore = int(m_data->size());
    // Once the rows are in step and no filter is set, m_data is this same list, so the insert
    // alone already adds the shown rows.
    m_loadedData->insert(m_loadedData->end(), items.begin(), items.end());
    if (!m_dataInSync) {
        // A filter kept the rows of an earlier load on screen until this first batch: filter all.
        filterData();
    } else if (m_data != m_loadedData) {
        // Only the new items are tested and the matches go at the end, which spares filtering the
        // whole list again for each batch.
        const QString text = m_searchBar ? m_searchBar->text() : QString();
        for (const auto &item : items)
            if (itemMatches(*item, text))
                m_data->push_back(item);
    }
    const int shownAfter = int(m_data->size());
    if (m_dataInSync && shownAfter > shownBefore) {
        std::vector<IndexPath> rows;
        rows.reserve(size_t(shownAfter - shownBefore));
        for (int row = shownBefore; row < shownAfter; ++row)
            rows.push_back(IndexPath{0, row});
        tableView()->insertRowsAtIndexPaths(rows);
    }
    if (m_stateView && m_data && !m_data->empty())
        m_stateView->clearState();
    // The first rows end the waiting signs although the load may go on; loadDidFinish stops them
    // again for a load that brought no rows.
    if (m_spinner)
        m_spinner->stopAnimating();
    if (refreshControl())
        refreshControl()->endRefreshing();
}

// ---- covers ----------------------------------------------------------------------------------

// The rows in view first, then one screen below them: scrolling down finds its covers there. A
// list that is not on the screen (a tab behind another, loading at the start) wants none, so its
// covers never go before those of the list the listener sees; it asks once it is shown.
void ListViewController::askForCoversInView() {
    std::vector<Url> wanted;
    if (std::optional<std::pair<int, int>> rows = tableView()->flatRowsInView();
        rows && m_data && tableView()->isVisible()) {
        const int shown = int(m_data->size());
        const int last = std::min(shown - 1, rows->second + (rows->second - rows->first + 1));
        for (int row = std::max(0, rows->first); row <= last; ++row)
            if (std::optional<Url> cover = (*m_data)[size_t(row)]->coverUri())
                if (std::find(wanted.begin(), wanted.end(), *cover) == wanted.end())
                    wanted.push_back(*cover);
    }
    CoverStore::shared().want(this, wanted);
}

void ListViewController::showArrivedCover(const QString &address, const QImage &image) {
    std::optional<std::pair<int, int>> rows = tableView()->flatRowsInView();
    if (!rows || !m_data || image.isNull())
        return;
    // The view may report more rows than the list now holds, so the range is cut to the list
    // before it is indexed.
    const int last = std::min(int(m_data->size()) - 1, rows->second);
    for (int row = std::max(0, rows->first); row <= last; ++row) {
        std::optional<Url> cover = (*m_data)[size_t(row)]->coverUri();
        // The signal also brings covers other screens asked for, so rows are matched by address.
        // The loop goes on after a match because several rows can share one cover.
        if (!cover || cover->toString() != address)
            continue;
        if (TableViewCell *cell = tableView()->cellForRowAtIndexPath(IndexPath{0, row}))
            cell->imageView()->setImage(image);
    }
}

// ---- filtering -------------------------------------------------------------------------------

bool ListViewController::itemMatches(const Item &item, const QString &text) const {
    // Either text is enough: "ноч" finds "Белые Ночи" as a title or a subtitle. An item with
    // neither is hidden by every filter.
    const std::optional<QString> title = item.title();
    if (title && title->contains(text, Qt::CaseInsensitive))
        return true;
    const std::optional<QString> subtitle = item.subtitle();
    return subtitle && subtitle->contains(text, Qt::CaseInsensitive);
}

void ListViewController::filterData() {
    const QString text = m_searchBar ? m_searchBar->text() : QString();
    if (text.isEmpty()) {
        // Sharing the list instead of copying it lets later batches appear among the shown rows
        // without a second append.
        m_data = m_loadedData;
    } else {
        // The matches go into a new list, so m_loadedData stays complete and clearing the filter
        // brings every row back.
        auto filtered = std::make_shared<ItemList>();
        for (const auto &item : *m_loadedData)
            if (itemMatches(*item, text))
                filtered->push_back(item);
        m_data = std::move(filtered);
    }
    // From here the rows reflect m_loadedData even when it is still empty: typing before a load's
    // first batch removes the rows kept from the earlier load.
    m_dataInSync = true;
    tableView()->reloadData();
    showEmptyOrFilteredState();
}

// ---- rows ------------------------------------------------------------------------------------

int ListViewController::numberOfRowsInSection(int) {
    return m_data ? int(m_data->size()) : 0;
}

std::shared_ptr<Item> ListViewController::itemAt(const IndexPath &indexPath) const {
    // An index path can be older than the list it points into; null is returned then, and the
    // callers here stop at it.
    if (!m_data || indexPath.row < 0 || indexPath.row >= int(m_data->size()))
        return nullptr;
    return (*m_data)[indexPath.row];
}

QString ListViewController::identityOfRowAtIndexPath(const IndexPath &indexPath) {
    std::shared_ptr<Item> item = itemAt(indexPath);
    if (!item || !item->itemId())
        return {};
    // The type comes first because ids may repeat between kinds: a track and an album that both
    // have the id 42 remain two different rows.
    return QString::number(item->itemType()) + QLatin1Char('/') + *item->itemId();
}

QString ListViewController::reuseIdentifierFor(const Item &) const {
    // Cells are reused among rows with the same identifier. A subclass that decorates only some
    // rows in prepareCell needs a separate identifier for them.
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
    showItemInRow(*cell, *item, isPlaying(*item));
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
    auto sheet = ActionSheet::initWithItem(item, isDir, m_app, [indicator] {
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
    // The answer brings only a button index, so the item it concerns is remembered here.
    m_selected = item;
    // The alert may outlast the screen; an answer that comes after the screen has gone is then
    // ignored.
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
    ViewController *trackList = makeTrackList(item);
    if (!trackList)
        return;
    if (NavigationController *navigation = navigationController())
        navigation->pushViewController(trackList, true);
    else
        delete trackList;
}

// ---- search bar and scrolling ----------------------------------------------------------------

void ListViewController::searchBarTextDidChange(const QString &) {
    // Each edit filters all loaded items again; the text is read from the bar, not from the
    // argument.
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
    // Scrolling ends typing but keeps the filter, which depends only on the text in the bar.
    if (m_searchBar)
        m_searchBar->resignFirstResponder();
}

void ListViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // The search bar in the table header is 44 high, so this offset puts the first row at the top
    // and leaves the bar just above it, each time the screen appears.
    tableView()->setContentOffset(QPoint(0, 44), false);
}

bool ListViewController::focusSearchField() {
    return TableViewController::focusSearchField();
}

} // namespace velmor
