/*
 * Runs a music search on a worker and files the hits, as they arrive, into lists that the table
 * and an open detail screen share. reloadData() empties the lists and queues the request; the
 * library calls search_tracks() for its results, which turns each into an Item and hands it to the
 * main thread, where a file...Hit() method stores it and hitFiled() refreshes the tables.
 * searchDidFinish() then settles what an empty list says. A generation number, raised by each
 * reloadData(), ties hits to their search, so late ones from an older search are dropped. The
 * lists are touched on the main thread only.
 */
#include "screens/search/SearchViewController.h"

#include "model/Item.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "screens/browse/ItemRow.h"
#include "screens/search/SearchViewControllerDetail.h"
#include "ui/ListStateView.h"
#include "ui/NavigationController.h"
#include "ui/RefreshControl.h"
#include "ui/TableViewCell.h"

#include "cVelmorMusic.h"

namespace velmor {

SearchViewController::SearchViewController(AppServices &app, QObject *parent)
    : TableViewController(parent), m_app(app) {}

SearchViewController::~SearchViewController() {
    // Searches that have not started are dropped; a running one finds the screen gone.
    m_syncData.cancelAllOperations();
}

void SearchViewController::viewDidLoad() {
    setTitle(QStringLiteral("Поиск"));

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

    auto *spinner = new ActivityIndicatorView(ActivityIndicatorView::StyleGray);
    tableView()->addSubview(spinner);
    spinner->setTag(12);
    m_spinner = spinner;
    m_stateView = new ListStateView(tableView());
    showSearchHint();
    // Keeps m_playingTrackId current; the visible rows are rebuilt on a change because
    // cellForRowAtIndexPath() passes that id to the cells of the best hits.
    followPlayingTrack(m_app.player(), this, m_playingTrackId,
                       [this] { tableView()->reloadVisibleRows(); });
    tableView()->reloadData();
}

// Without hits there is no row to take the keys, so they go to the search field instead.
bool SearchViewController::focusContent() {
    if (!hasHits())
        return focusSearchField();
    return TableViewController::focusContent();
}

// Before the first search the list is not left blank: it says what the field is for.
void SearchViewController::showSearchHint() {
    // The state view exists only from viewDidLoad() on.
    if (m_stateView)
        m_stateView->showState(
            QStringLiteral("Найдите музыку"),
            QStringLiteral("Введите название трека, альбома или плейлиста и нажмите Ввод."));
}

bool SearchViewController::focusSearchField() {
    if (!m_searchBar)
        return false;
    m_searchBar->setFocus(Qt::ShortcutFocusReason);
    // The old query is selected, so typing replaces it.
    m_searchBar->selectAll();
    return true;
}

// ---- searching -------------------------------------------------------------------------------

void SearchViewController::reloadData() {
    // Drops searches still waiting in the queue. One already running is not stopped by this;
    // raising m_searchGeneration on each path below is what makes its remaining hits and its
    // ending count for nothing.
    m_syncData.cancelAllOperations();
    const QString query = m_searchBar ? m_searchBar->text() : QString();
    if (query.isEmpty()) {
        ++m_searchGeneration;
        // A search under way is dropped with its spinner; the hits of the last one stay, and
        // the hint would lie over them.
        if (m_spinner)
            m_spinner->stopAnimating();
        if (hasHits() && m_stateView)
            m_stateView->clearState();
        else
            showSearchHint();
        if (refreshControl())
            refreshControl()->endRefreshing();
        return;
    }
    // Without a token no request is made. The generation still goes up, so a search begun while
    // signed in can't file hits under the sign-in message.
    const std::optional<QString> token = UserDefaults::standard().token();
    if (!token) {
        ++m_searchGeneration;
        if (m_spinner)
            m_spinner->stopAnimating();
        if (refreshControl())
            refreshControl()->endRefreshing();
        if (m_stateView)
            m_stateView->showState(QStringLiteral("Вы не вошли в Velmor"),
                                   QStringLiteral("Войдите, чтобы искать музыку."),
                                   QStringLiteral("Войти"), [app = &m_app] { app->showSignIn(); });
        return;
    }
    if (m_stateView)
        m_stateView->clearState();
    if (m_spinner) {
        const QRect bounds = view()->rect();
        m_spinner->setCenter(QPointF(bounds.width() * 0.5, bounds.height() * 0.5));
        // During a pull-down the refresh control already shows progress, so the spinner would be a
        // second sign of the same thing.
        if (!refreshControl() || !refreshControl()->isRefreshing())
            m_spinner->startAnimating();
    }
    // The lists are emptied in place: a detail screen still showing one of them follows.
    m_additional = false;
    m_best->clear();
    m_tracks->clear();
    m_podcasts->clear();
    m_playlists->clear();
    m_albums->clear();
    // Reloaded right after the clearing, so the table doesn't keep rows for hits that are gone.
    tableView()->reloadData();
    if (m_detail)
        m_detail->tableView()->reloadData();

    // The library gets only a raw pointer to this context. The queued operation holds the shared
    // pointer, which keeps the context alive for the callbacks even if the screen is destroyed
    // meanwhile.
    auto context = std::make_shared<SearchContext>();
    context->screen = this;
    context->token = token;
    // If search 3 is still running when this one becomes 4, the hits of 3 compare 3 with 4 and are
    // discarded.
    context->generation = ++m_searchGeneration;
    context->reportFailure = m_app.failureReporter();
    // The UTF-8 copies are captured by value, since the character pointers given to the library
    // must stay valid for the whole call on the worker.
    const QByteArray tokenText = token->toUtf8();
    const QByteArray queryText = query.toUtf8();
    m_syncData.addOperation([context, tokenText, queryText] {
        c_velmor_music_search(tokenText.constData(), queryText.constData(), "100x100",
                              context.get(), &SearchViewController::search_tracks);
        // Reached once the library call has returned, so hits filed by its callbacks are already
        // in the lists. Capturing by reference works because the worker waits for the block to
        // end.
        runOnMainAndWait([&] {
            // The screen is looked up on the main thread, within the block that uses it, so it
            // can't be destroyed between the check and the call.
            SearchViewController *screen = context->screen.data();
            if (screen && screen->m_searchGeneration == context->generation)
                screen->searchDidFinish(*context);
        });
    });
}

bool SearchViewController::hasHits() const {
    return !m_best->empty() || !m_tracks->empty() || !m_albums->empty() || !m_podcasts->empty() ||
           !m_playlists->empty();
}

// Hits win over a failure: if some arrived before an error, they stay on view without an error
// message. The failure text appears only with all five lists empty, and "nothing found" only when
// no error was recorded either.
void SearchViewController::searchDidFinish(const SearchContext &context) {
    if (m_spinner)
        m_spinner->stopAnimating();
    if (refreshControl())
        refreshControl()->endRefreshing();
    if (!m_stateView)
        return;
    if (hasHits())
        m_stateView->clearState();
    else if (context.failure)
        m_stateView->showState(loadFailureHeadline(), loadFailureDetail(*context.failure));
    else
        m_stateView->showState(
            QStringLiteral("Ничего не найдено"),
            QStringLiteral("По запросу «%1» ничего нет. Попробуйте другие слова.")
                .arg(m_searchBar ? m_searchBar->text() : QString()));
}

// Called on the search's worker. It handles one object per call, looking at the track first, then
// the playlist, then the album, and returns 0 on every path, errors included.
int SearchViewController::search_tracks(void *user_data, playlist_t *playlist, album_t *album,
                                        track_t *track, const char *error) {
    auto *context = static_cast<SearchContext *>(user_data);
    if (error) {
        qCWarning(lcVelmor, "%s", error);
        if (context->reportFailure)
            context->reportFailure(error);
        // Only the first error is kept for the screen's message; later ones are still logged and
        // reported.
        if (!context->failure)
            context->failure = kindOfError(error);
    }
    // Items carry the token the search was made with.
    const QString token = context->token.value_or(QString());
    std::shared_ptr<Item> item;
    // The filing method is chosen here on the worker but called on the main thread, since it
    // changes the lists and the tables.
    void (SearchViewController::*file)(const std::shared_ptr<Item> &) = nullptr;
    if (track) {
        item = Item::withTrack(track, token);
        // The library's object is freed as soon as the Item is built from it, so nothing past this
        // line may use the pointer. The other two branches do the same.
        c_velmor_music_track_free(track);
        file = &SearchViewController::fileTrackHit;
    } else if (playlist) {
        item = Item::withPlaylist(playlist, token);
        c_velmor_music_playlist_free(playlist);
        file = &SearchViewController::filePlaylistHit;
    } else if (album) {
        item = Item::withAlbum(album, token);
        c_velmor_music_album_free(album);
        file = &SearchViewController::fileAlbumHit;
    }
    // A call that brought only an error ends here.
    if (!item)
        return 0;
    runOnMainAndWait([&] {
        SearchViewController *screen = context->screen.data();
        if (screen && screen->m_searchGeneration == context->generation)
            (screen->*file)(item);
    });
    return 0;
}

// The service sends its best match first, in the track slot; without one, the first track-slot
// hit takes its place.
void SearchViewController::fileTrackHit(const std::shared_ptr<Item> &item) {
    // The first hit is taken whatever its type, so an episode can be the best one. For track A,
    // track B, then episode C: A goes to the best hits, B to the tracks, C to the podcasts.
    if (!m_additional) {
        m_best->push_back(item);
        m_additional = true;
    } else if (item->itemType() == Item::Track) {
        m_tracks->push_back(item);
    } else if (item->itemType() == Item::PodcastEpisode) {
        m_podcasts->push_back(item);
    }
    hitFiled();
}

void SearchViewController::fileAlbumHit(const std::shared_ptr<Item> &item) {
    // Podcasts arrive in the album slot and are told apart by the item's type. They share a list
    // with the episodes that fileTrackHit() files.
    if (item->itemType() == Item::Album)
        m_albums->push_back(item);
    else if (item->itemType() == Item::Podcast)
        m_podcasts->push_back(item);
    hitFiled();
}

void SearchViewController::filePlaylistHit(const std::shared_ptr<Item> &item) {
    m_playlists->push_back(item);
    hitFiled();
}

// Runs after each hit, so results show while the search is still going. The first hit already
// stops the spinner and ends the pull-down; repeating that for later hits changes nothing.
void SearchViewController::hitFiled() {
    if (m_stateView)
        m_stateView->clearState();
    tableView()->reloadData();
    if (m_detail && m_detail->isViewLoaded())
        m_detail->tableView()->reloadData();
    if (m_spinner)
        m_spinner->stopAnimating();
    if (refreshControl())
        refreshControl()->endRefreshing();
}

// ---- sections --------------------------------------------------------------------------------

std::shared_ptr<SearchViewController::ItemList>
SearchViewController::listOfSection(int section) const {
    // Null for the best-hits section and for unknown numbers; callers rely on this to tell the
    // sections that open a detail screen from the one that lists its hits directly.
    switch (section) {
    case SectionTracks:
        return m_tracks;
    case SectionAlbums:
        return m_albums;
    case SectionPodcasts:
        return m_podcasts;
    case SectionPlaylists:
        return m_playlists;
    default:
        return nullptr;
    }
}

QString SearchViewController::nameOfSection(int section) {
    switch (section) {
    case SectionTracks:
        return QStringLiteral("Треки");
    case SectionAlbums:
        return QStringLiteral("Альбомы");
    case SectionPodcasts:
        return QStringLiteral("Подкасты");
    case SectionPlaylists:
        return QStringLiteral("Плейлисты");
    default:
        return QString();
    }
}

int SearchViewController::numberOfRowsInSection(int section) {
    // Best hits get a row each. Any other section has a single row leading to its list, or none
    // when the list is empty: 25 tracks still make one row.
    if (section == SectionBest)
        return int(m_best->size());
    std::shared_ptr<ItemList> list = listOfSection(section);
    return list && !list->empty() ? 1 : 0;
}

QString SearchViewController::titleForHeaderInSection(int section) {
    if (section == SectionBest)
        return m_best->empty() ? QString() : QStringLiteral("Лучшее");
    std::shared_ptr<ItemList> list = listOfSection(section);
    return list && list->size() == 1 ? nameOfSection(section) : QString();
}

TableViewCell *SearchViewController::cellForRowAtIndexPath(const IndexPath &indexPath) {
    if (indexPath.section == SectionBest) {
        // Guards against a row number that no longer fits the list, which each new search empties.
        if (indexPath.row < 0 || indexPath.row >= int(m_best->size()))
            return nullptr;
        return SearchViewControllerDetail::itemCell(tableView(), *(*m_best)[indexPath.row],
                                                    m_playingTrackId);
    }
    if (!listOfSection(indexPath.section))
        return nullptr;
    const QString identifier = QStringLiteral("detail");
    TableViewCell *cell = tableView()->dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleDefault, identifier); // a text row: no cover
    // Set on reused cells too, as one may come back with another section's name.
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    cell->setText(nameOfSection(indexPath.section));
    return cell;
}

// ---- choosing --------------------------------------------------------------------------------

void SearchViewController::didSelectRowAtIndexPath(const IndexPath &indexPath) {
    if (std::shared_ptr<ItemList> list = listOfSection(indexPath.section)) {
        // The very list object: hits the running search files later belong to it too.
        auto *detail =
            new SearchViewControllerDetail(list, nameOfSection(indexPath.section), m_app);
        m_detail = detail;
        if (NavigationController *navigation = navigationController())
            navigation->pushViewController(detail, true);
        else
            delete detail;
    } else if (indexPath.section == SectionBest && indexPath.row >= 0 &&
               indexPath.row < int(m_best->size())) {
        m_selected = (*m_best)[indexPath.row];
        SearchViewControllerDetail::chooseItem(this, m_app, indexPath, m_selected);
    }
    tableView()->deselectRowAtIndexPath(indexPath, true);
}

void SearchViewController::accessoryButtonTappedForRowWithIndexPath(const IndexPath &indexPath) {
    // Only rows of best hits stand for an item that actions can apply to; the other sections' rows
    // stand for whole lists.
    if (indexPath.section != SectionBest || indexPath.row < 0 ||
        indexPath.row >= int(m_best->size()))
        return;
    m_selected = (*m_best)[indexPath.row];
    SearchViewControllerDetail::showItemActions(this, m_app, tableView(), indexPath, m_selected,
                                                true);
}

// ---- search bar and scrolling ----------------------------------------------------------------

void SearchViewController::searchBarSearchButtonClicked() {
    if (!m_searchBar)
        return;
    // Giving up the keyboard ends the editing, which searches; a bar that had no keyboard
    // focus (Return sent to it directly) ends its editing here.
    if (m_searchBar->hasFocus())
        m_searchBar->resignFirstResponder();
    else
        searchBarTextDidEndEditing();
}

void SearchViewController::searchBarTextDidEndEditing() {
    if (m_searchBar)
        m_searchBar->resignFirstResponder();
    // Searches again even if the text is unchanged; an emptied field takes the branch that keeps
    // the old hits or shows the hint.
    reloadData();
}

void SearchViewController::scrollViewWillBeginDragging() {
    if (m_searchBar)
        m_searchBar->resignFirstResponder();
}

} // namespace velmor
