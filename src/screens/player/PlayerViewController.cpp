#include "screens/player/PlayerViewController.h"

#include "model/Item.h"
#include "model/ItemNumber.h"
#include "model/LikedTracks.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "playback/PlayerController.h"
#include "screens/actions/TextEditViewController.h"
#include "screens/player/LyricsPane.h"
#include "screens/player/QueueSummary.h"
#include "ui/ActionSheetView.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/Images.h"
#include "ui/NavigationController.h"
#include "ui/PlainText.h"
#include "ui/RefreshControl.h"
#include "ui/TableViewCell.h"
#include "ui/TransportControlsView.h"

#include "cVelmorMusic.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace velmor {

// The controller holds its delegate weakly; the screen lives in Qt's ownership, so a small
// shared object stands in for it and forwards while the screen is there.
class PlayerViewController::StartPlayForwarder : public PlayerControllerDelegate {
  public:
    // Holds the screen by QPointer, which becomes null when Qt deletes the screen; a start
    // reported after that is dropped.
    explicit StartPlayForwarder(PlayerViewController *screen) : m_screen(screen) {}
    void playerControllerStartPlayTrack(const std::shared_ptr<Item> &item) override {
        if (m_screen)
            m_screen->playerControllerStartPlayTrack(item);
    }

  private:
    QPointer<PlayerViewController> m_screen;
};

namespace {

// The share button's menu: one choice, saving the queue as a playlist.
class ShareSheet : public ActionSheetView {
  public:
    // Button 0 is the save choice, and shareSheetClickedButtonAtIndex relies on that number.
    explicit ShareSheet(PlayerViewController *screen)
        : ActionSheetView(QString(), QStringLiteral("отмена"),
                          {QStringLiteral("сохранить плейлист")}),
          m_screen(screen) {}

  protected:
    void clickedButtonAtIndex(int index) override {
        if (m_screen)
            m_screen->shareSheetClickedButtonAtIndex(index);
        // The sheet is still inside its own click handler here, so it is deleted later from the
        // event loop; a direct delete would pull the object from under its caller.
        deleteLater();
    }

  private:
    QPointer<PlayerViewController> m_screen;
};

} // namespace

PlayerViewController::PlayerViewController(AppServices &app, QObject *parent)
    : ListViewController(app, parent), m_forwarder(std::make_shared<StartPlayForwarder>(this)) {
    m_likeState->reportFailure = app.failureReporter();
    // The heart follows the liked list, whatever changed it: a like, an unlike, or a load (at
    // launch, the restored track's heart is read before the favourites arrive).
    auto followLikedList = [this] {
        if (m_current)
            checkTrackIsLiked(m_current);
    };
    connect(&app.likedTracks(), &LikedTracks::changed, this, followLikedList);
    connect(&app.likedTracks(), &LikedTracks::refilled, this, followLikedList);
}

PlayerViewController::~PlayerViewController() {
    // Drops likes that have not started. One already running works on its own shared item and
    // state and does not need the screen.
    m_doLike.cancelAllOperations();
}

PlayerController *PlayerViewController::player() const {
    return app().player();
}

// ---- set-up ----------------------------------------------------------------------------------

// The queue with the playing track's lyrics beside it.
QWidget *PlayerViewController::loadView() {
    QWidget *table = ListViewController::loadView();
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(table);
    m_lyricsPane = new LyricsPane(player(), splitter);
    m_lyricsPane->setMinimumWidth(200);
    splitter->addWidget(m_lyricsPane);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    return splitter;
}

void PlayerViewController::viewDidLoad() {
    setTitle(QStringLiteral("Плеер"));
    setUpLists();
    if (PlayerController *controller = player()) {
        // The rows are a copy of the queue taken at each reload: the controller alone edits it.
        setLoadedData(std::make_shared<ItemList>(controller->playlist()));
        connect(controller, &PlayerController::queueChanged, this, [this] { reloadData(); });
        // A track that could not be loaded (the service out of reach, say) says so in its row.
        connect(controller, &PlayerController::itemFailedToLoad, this, [this] { reloadData(); });
    }
    m_likeState->liked = false;

    m_clearAll = new BarButtonItem(
        QStringLiteral("Убрать всё"), [this] { clearAll(); }, this);
    m_clearAll->setToolTip(QStringLiteral("Убрать все треки из очереди"));
    m_myWave = new BarButtonItem(
        QStringLiteral("Моя волна"), [this] { myWave(); }, this);
    m_myWave->setToolTip(QStringLiteral("Добавить в очередь треки «Моей волны»"));
    setLeftBarButtonItems({m_myWave});

    m_like = new BarButtonItem(
        QStringLiteral("Нравится"), [this] { likeIsPushed(); }, this);
    setLikeImage(QStringLiteral("heart"));
    m_share = new BarButtonItem(
        BarButtonItem::Action, [this] { shareIsPushed(); }, this);
    m_share->setText(QStringLiteral("Сохранить очередь"));
    m_share->setToolTip(QStringLiteral("Сохранить очередь как плейлист"));

    const int width = view()->width();
    auto *labels = new QWidget;
    labels->setAccessibleName(QStringLiteral("Сейчас играет"));
    labels->setMinimumWidth(std::min(width, 240));
    auto *layout = new QVBoxLayout(labels);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(1);
    // The desktop's own colours: white text would vanish on a light toolbar.
    // The service's texts, plain and cut with "…" to the toolbar's room.
    auto *label = new ElidingLabel(labels);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignCenter);
    auto *subLabel = new ElidingLabel(labels);
    QFont small = subLabel->font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    subLabel->setFont(small);
    subLabel->setAlignment(Qt::AlignCenter);
    subLabel->setForegroundRole(QPalette::PlaceholderText);
    auto *summaryLabel = new QLabel(labels);
    summaryLabel->setTextFormat(Qt::PlainText);
    summaryLabel->setFont(small);
    summaryLabel->setAlignment(Qt::AlignCenter);
    summaryLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    layout->addWidget(subLabel);
    layout->addWidget(summaryLabel);
    m_summaryLabel = summaryLabel;
    labels->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label = label;
    m_subLabel = subLabel;
    m_space = new BarButtonItem(QString(), {}, this);
    m_space->setCustomView(labels);
    setToolbarItems({m_like, m_space, m_share}, false);

    setUpListViews(true);
    tableView()->setAccessibleName(QStringLiteral("Очередь"));
    setRightBarButtonItems({editButtonItem()});
    tableView()->setSelectionMode(QAbstractItemView::SingleSelection);
    reloadData();
}

void PlayerViewController::setLikeImage(const QString &name) {
    // The name is stored even while there is no button. It also decides the check mark and the
    // tooltip, so icon, state and text change together.
    m_likeImageName = name;
    if (!m_like)
        return;
    m_like->setIcon(Images::imageNamed(name));
    const bool showsLiked = name == QLatin1String("heart_fill");
    m_like->setCheckable(true);
    m_like->setChecked(showsLiked);
    m_like->setToolTip(showsLiked ? QStringLiteral("Убрать из понравившихся")
                                  : QStringLiteral("Нравится"));
}

// ---- the list --------------------------------------------------------------------------------

void PlayerViewController::reloadData() {
    if (!isViewLoaded())
        return;
    if (PlayerController *controller = player(); controller && loadedData())
        *loadedData() = controller->playlist();
    filterData();
    const bool empty = loadedData() && loadedData()->empty();
    if (empty)
        tableView()->setEmptyText(QStringLiteral("Очередь пуста"));
    // The empty list is painted; a screen reader hears it from the list's description.
    tableView()->setAccessibleDescription(empty ? QStringLiteral("Очередь пуста") : QString());
    if (m_summaryLabel && loadedData()) {
        qint64 totalMs = 0;
        for (const auto &item : *loadedData())
            totalMs += item->durationMs();
        const QString summary =
            queueSummaryText(static_cast<qint64>(loadedData()->size()), totalMs);
        m_summaryLabel->setText(summary);
        m_summaryLabel->setAccessibleName(summary);
    }
    // The queue changes while the radio is asked too (a track ends): its busy mark stays.
    if (refreshControl() && m_myWaveRequests == 0)
        refreshControl()->endRefreshing();
    // A track that stopped because it left the queue, or a cleared queue, leaves nothing shown.
    if (PlayerController *controller = player(); controller && !controller->nowPlaying())
        showNowPlaying(nullptr);
}

bool PlayerViewController::itemMatches(const Item &item, const QString &text) const {
    const std::optional<QString> title = item.title();
    // Only the title is searched, without regard to case; an item with no title does not match.
    return title && title->contains(text, Qt::CaseInsensitive);
}

// The position in the queue of a shown row: with no filter the row number itself (so a track
// queued twice is told apart), with a filter the first occurrence of the row's item.
int PlayerViewController::queuePositionOfRow(int row) const {
    // -1 stands for no position, and callers must check it before they pass it to the player.
    if (!data() || row < 0 || row >= int(data()->size()))
        return -1;
    if (data() == loadedData())
        return row;
    // Items are compared by pointer. With the queue A, B, A, C and the rows A, A, C on screen, row
    // 2 gives position 3, while rows 0 and 1 both give 0.
    const auto found = std::find(loadedData()->begin(), loadedData()->end(), (*data())[row]);
    return found == loadedData()->end() ? -1 : int(found - loadedData()->begin());
}

bool PlayerViewController::isPlayingRow(const IndexPath &indexPath) const {
    PlayerController *controller = player();
    if (!controller || !controller->nowPlaying() || !data())
        return false;
    // playing() is a position in the queue, so it can be compared with the row number only while
    // no filter is on.
    const int playing = controller->playing();
    if (data() == loadedData())
        return indexPath.row == playing;
    // The position comes from the player and the lists are copies that may be older, so both
    // indexes are checked before use.
    if (playing < 0 || playing >= int(loadedData()->size()) || indexPath.row >= int(data()->size()))
        return false;
    return (*data())[indexPath.row] == (*loadedData())[playing];
}

// Every row is a real row (cover, title, artist); the playing one is marked and holds the
// transport controls beside its texts.
TableViewCell *PlayerViewController::cellForRowAtIndexPath(const IndexPath &indexPath) {
    TableViewCell *cell = ListViewController::cellForRowAtIndexPath(indexPath);
    if (!cell)
        return nullptr;
    PlayerController *controller = player();
    const bool playing = isPlayingRow(indexPath);
    cell->setMarkedPlaying(playing);
    if (!playing) {
        // Takes the transport controls out of a cell that showed the playing track earlier;
        // otherwise they could stay in a row that no longer plays.
        cell->setEmbeddedView(nullptr);
        const std::shared_ptr<Item> item = itemAt(indexPath);
        if (controller && item && controller->hasFailedToLoad(item))
            cell->setDetailText(
                QStringLiteral("Не удалось загрузить: нет связи с сервисом или файл недоступен"));
        return cell;
    }
    // One transport view is made on first need and then moves from row to row. controller cannot
    // be null here, because isPlayingRow returns true only with a player.
    if (!m_transport)
        m_transport = new TransportControlsView(controller);
    controller->setControlStyle(MoviePlayerController::ControlStyleEmbedded);
    controller->setScalingMode(MoviePlayerController::ScalingModeAspectFill);
    // The table takes the view from wherever it was and lays it into this row.
    cell->setEmbeddedView(m_transport);
    if (const std::shared_ptr<Item> item = controller->nowPlaying())
        m_transport->setAccessibleDescription(item->title().value_or(QString()));
    return cell;
}

void PlayerViewController::didSelectRowAtIndexPath(const IndexPath &indexPath) {
    PlayerController *controller = player();
    // Turned into a queue position first, since the player knows nothing of the filter.
    const int position = queuePositionOfRow(indexPath.row);
    // While editing, choosing a row picks it for deleting; it does not play.
    if (controller && position >= 0 && !isEditing()) {
        // Weak pointers are used because the completion may run after the cell, the indicator or
        // the whole screen is gone.
        QPointer<ActivityIndicatorView> indicator =
            new ActivityIndicatorView(ActivityIndicatorView::StyleGray);
        TableViewCell *cell = tableView()->cellForRowAtIndexPath(indexPath);
        if (cell) {
            cell->setAccessoryView(indicator);
            indicator->startAnimating();
        } else {
            // With no cell on screen nothing would own the indicator, so it is deleted here; the
            // weak pointer becomes null and the completion skips it.
            delete indicator;
        }
        QPointer<TableViewCell> guardCell(cell);
        QPointer<PlayerViewController> guard(this);
        // The position has to be set first, as playCurrent() is given no track of its own.
        controller->setCurrent(position);
        controller->playCurrent([indicator, guardCell, guard] {
            if (indicator)
                indicator->stopAnimating();
            // The cell may have been given another accessory meanwhile; it is cleared only if it
            // still holds this indicator.
            if (guardCell && guardCell->accessoryView() == indicator)
                guardCell->setAccessoryView(nullptr);
            if (guard)
                guard->refresh();
        });
    }
    tableView()->deselectRowAtIndexPath(indexPath, true);
}

// ---- now playing and liking ------------------------------------------------------------------

void PlayerViewController::viewWillAppear(bool animated) {
    ListViewController::viewWillAppear(animated);
    reloadData();
    PlayerController *controller = player();
    if (!controller)
        return;
    // Set on each appearance. The labels are brought up to date right after, because a track may
    // have started while no delegate was set.
    controller->setDelegate(m_forwarder);
    if (controller->current() < 0)
        return;
    if (std::shared_ptr<Item> item = controller->nowPlaying())
        showNowPlaying(item);
}

bool PlayerViewController::focusContent() {
    if (!ListViewController::focusContent())
        return false;
    const int rows = data() ? int(data()->size()) : 0;
    for (int row = 0; row < rows; ++row)
        if (isPlayingRow(IndexPath{0, row})) {
            tableView()->selectRowAtIndexPath(IndexPath{0, row});
            break;
        }
    return true;
}

void PlayerViewController::playerControllerStartPlayTrack(const std::shared_ptr<Item> &item) {
    showNowPlaying(item);
}

void PlayerViewController::showNowPlaying(const std::shared_ptr<Item> &item) {
    m_current = item;
    checkTrackIsLiked(item);
    // A screen reader hears the labels by what they show.
    const QString title = item ? PlainText::oneLine(item->title().value_or(QString())) : QString();
    const QString artist =
        item ? PlainText::oneLine(item->subtitle().value_or(QString())) : QString();
    if (m_label) {
        m_label->setFullText(title);
        m_label->setAccessibleName(item ? title : QStringLiteral("Ничего не играет"));
    }
    if (m_subLabel) {
        m_subLabel->setFullText(artist);
        m_subLabel->setAccessibleName(artist);
    }
}

// The flag is what the liked list holds; the heart shows a press whose request has not finished
// yet, so it never turns back while the service is still being asked.
void PlayerViewController::checkTrackIsLiked(const std::shared_ptr<Item> &item) {
    const std::optional<QString> id = item ? item->itemId() : std::nullopt;
    const bool found = id && app().likedTracks().contains(*id);
    m_likeState->liked = found;
    const bool shown = m_askedLike && m_askedLike->trackId == id ? m_askedLike->liked : found;
    setLikeImage(shown ? QStringLiteral("heart_fill") : QStringLiteral("heart"));
}

void PlayerViewController::likeIsPushed() {
    PlayerController *controller = player();
    const int uid = int(UserDefaults::standard().integerForKey(QStringLiteral("uid")));
    if (!controller || controller->current() < 0 || !token() || uid == 0 || !m_current)
        return;
    // What the heart shows is what the listener last asked for: the press turns it.
    const bool unlike = m_likeImageName == QLatin1String("heart_fill");
    setLikeImage(unlike ? QStringLiteral("heart") : QStringLiteral("heart_fill"));
    m_doLike.cancelAllOperations();
    const QByteArray tokenText = token()->toUtf8();
    std::shared_ptr<Item> item = m_current;
    std::shared_ptr<LikeState> state = m_likeState;
    const int press = ++state->latestPress;
    m_askedLike = AskedLike{item->itemId().value_or(QString()), !unlike, press};
    QPointer<PlayerViewController> guard(this);
    m_doLike.addOperation([tokenText, uid, item, state, unlike, press, guard] {
        const std::lock_guard lock(state->oneRequestAtATime);
        // A newer press came while this one waited for the one before: its request alone is sent.
        if (state->latestPress != press)
            return;
        const QByteArray id = item->itemId().value_or(QString()).toUtf8();
        state->requestFailed = false;
        if (unlike)
            c_velmor_music_set_unlike_current(tokenText.constData(), uid, id.constData(),
                                              state.get(), &PlayerViewController::like_callback);
        else
            c_velmor_music_set_like_current(tokenText.constData(), uid, id.constData(), state.get(),
                                            &PlayerViewController::like_callback);
        // The library calls back for errors only (logged there), so the finished request sets
        // the flag here, whatever its outcome, to the state it asked for.
        state->liked = !unlike;
        const bool accepted = !state->requestFailed;
        runOnMain([guard, item, unlike, press, accepted] {
            if (guard)
                guard->likeRequestFinished(item, !unlike, press, accepted);
        });
    });
}

void PlayerViewController::likeRequestFinished(const std::shared_ptr<Item> &item, bool liked,
                                               int press, bool accepted) {
    if (m_askedLike && m_askedLike->press == press)
        m_askedLike.reset();
    // The liked list, and with it the favourites and this heart, follow what the service took.
    if (accepted)
        app().likedTracks().setLiked(item, liked);
}

void PlayerViewController::like_callback(void *user_data, const char *error) {
    if (error) {
        qCWarning(lcVelmor, "%s", error);
        auto *state = static_cast<LikeState *>(user_data);
        state->requestFailed = true;
        if (state->reportFailure)
            state->reportFailure(error);
    }
}

// ---- editing ---------------------------------------------------------------------------------

void PlayerViewController::setEditing(bool editing, bool animated) {
    // The button that empties the queue takes the place of the wave button while editing, so it
    // cannot be hit by accident during normal use.
    setLeftBarButtonItems({editing ? m_clearAll : m_myWave});
    ListViewController::setEditing(editing, animated);
}

void PlayerViewController::commitEditingStyle(int style, const IndexPath &indexPath) {
    if (style != TableView::EditingStyleDelete)
        return;
    // The row's own position: a track queued twice is deleted where the listener chose it.
    m_deletePosition = queuePositionOfRow(indexPath.row);
    // Nothing is deleted yet: alertViewClickedButtonAtIndex does it once the listener answers,
    // using the position stored above.
    confirmDeletion(indexPath, QStringLiteral("Удалить трек из листа?"));
}

void PlayerViewController::alertViewClickedButtonAtIndex(int buttonIndex) {
    PlayerController *controller = player();
    const std::shared_ptr<Item> item = selected();
    // Button 1 is the confirming one; another answer leaves the queue alone.
    if (buttonIndex != 1 || !item || !controller)
        return;
    // The queue may have changed while the question was open: the item decides, its row first.
    const ItemList &queue = controller->playlist();
    int position = m_deletePosition;
    // In the queue A, B, A with position 2 chosen, the second A is removed and not the first. If B
    // left meanwhile, the queue is A, A and 2 is out of range, so the search falls back to
    // position 0. An item no longer queued gives -1 and nothing is removed.
    if (position < 0 || position >= int(queue.size()) || queue[size_t(position)] != item) {
        const auto found = std::find(queue.begin(), queue.end(), item);
        position = found == queue.end() ? -1 : int(found - queue.begin());
    }
    // Forgotten before removeAt(), whose signal reloads the list, so the old position cannot be
    // used for a later question.
    m_deletePosition = -1;
    if (position >= 0)
        controller->removeAt(position); // announces the change; the list reloads on it
}

void PlayerViewController::clearAll() {
    // Goes straight to the player, with no question asked.
    if (PlayerController *controller = player())
        controller->clear();
}

void PlayerViewController::myWave() {
    // Over rows, a spinner in the middle of the list would sit on one of them and read as that
    // row's indicator: the rows stay and the busy mark beside the refresh button shows the
    // request, as a refresh does. An empty queue shows the list's spinner.
    const bool hasRows = data() && !data()->empty();
    if (!hasRows)
        showLoadingSpinner();
    PlayerController *controller = player();
    if (!token() || !controller)
        return;
    ++m_myWaveRequests;
    if (hasRows && refreshControl())
        refreshControl()->beginRefreshing();
    QPointer<PlayerViewController> guard(this);
    // The tracks go to the end of the queue, often out of view: the status line says what came.
    const size_t queuedBefore = controller->playlist().size();
    controller->getOnMyWave(
        *token(), [guard, controller, queuedBefore, reportStatus = app().statusReporter()] {
            if (!guard)
                return;
            if (--guard->m_myWaveRequests == 0)
                if (ActivityIndicatorView *indicator = guard->spinner())
                    indicator->stopAnimating();
            guard->reloadData(); // which ends the busy mark once no request is left
            const size_t queued = controller->playlist().size();
            if (queued > queuedBefore)
                reportStatus(QStringLiteral("Добавлено в очередь: «Моя волна», треков: %1")
                                 .arg(queued - queuedBefore));
            else
                reportStatus(QStringLiteral("«Моя волна» не добавила треков"));
        });
}

// ---- saving the queue ------------------------------------------------------------------------

void PlayerViewController::shareIsPushed() {
    // The sheet is not kept in a member; it deletes itself once a button has been clicked.
    auto *sheet = new ShareSheet(this);
    sheet->showFromTabBar(view());
}

void PlayerViewController::shareSheetClickedButtonAtIndex(int buttonIndex) {
    // 0 is the save choice, the only one in the sheet.
    if (buttonIndex != 0)
        return;
    auto *entry = new TextEditViewController;
    entry->setTitle(QStringLiteral("Новый плейлист"));
    // The title typed there comes back through textEditViewControllerSaveText, which does the
    // saving.
    entry->setDelegate(this);
    // Pushed when the screen sits in a navigation controller, otherwise presented on its own.
    if (NavigationController *navigation = navigationController())
        navigation->pushViewController(entry, true);
    else
        presentViewController(entry, true);
}

void PlayerViewController::textEditViewControllerSaveText(const QString &title) {
    PlayerController *controller = player();
    if (!token() || !controller)
        return;
    const int uid = int(UserDefaults::standard().integerForKey(QStringLiteral("uid")));
    if (uid == 0)
        return;
    std::vector<int> trackIds;
    std::vector<int> albumIds;
    const ItemList &queue = controller->playlist();
    trackIds.reserve(queue.size());
    albumIds.reserve(queue.size());
    for (const auto &item : queue) {
        trackIds.push_back(leadingDecimalNumber(item->itemId()));
        albumIds.push_back(item->albumId());
    }
    // Two requests in a row, on a worker: the window goes on answering meanwhile. The screen
    // shows nothing of the new playlist, so the status line says how the save ended.
    OperationQueue().addOperation([tokenText = token()->toUtf8(), uid, title,
                                   trackIds = std::move(trackIds), albumIds = std::move(albumIds),
                                   save = SaveRequest{app().failureReporter()},
                                   reportStatus = app().statusReporter()]() mutable {
        playlist_t *created = c_velmor_music_create_playlist(
            tokenText.constData(), uid, title.toUtf8().constData(), &save, &on_error);
        const bool made = created != nullptr; // read before the pointer is freed
        if (made) {
            const int kind = created->kind;
            c_velmor_music_playlist_free(created);
            c_velmor_music_playlist_add_tracks(tokenText.constData(), uid, kind, trackIds.data(),
                                               albumIds.data(), int(trackIds.size()), &save,
                                               &on_error);
        }
        const QString notice = made && !save.failed
                                   ? QStringLiteral("Плейлист сохранён: %1").arg(title)
                                   : QStringLiteral("Не удалось сохранить плейлист: %1").arg(title);
        runOnMain([reportStatus, notice] { reportStatus(notice); });
    });
}

void PlayerViewController::on_error(void *user_data, const char *error) {
    if (error) {
        qCWarning(lcVelmor, "%s", error);
        auto *save = static_cast<SaveRequest *>(user_data);
        save->failed = true;
        if (save->reportFailure)
            save->reportFailure(error);
    }
}

} // namespace velmor
