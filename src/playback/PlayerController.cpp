#include "playback/PlayerController.h"

#include <QTimer>

#include "cVelmorMusic.h"
#include "cache/CacheBudget.h"
#include "model/AccountId.h"
#include "model/Item.h"
#include "platform/AudioSession.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/NowPlayingInfoCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "playback/PlayReportOutbox.h"
#include "playback/QueueArchive.h"
#include "playback/QueueKeeper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmor {

namespace {

constexpr double kReportIntervalSeconds = 10.0;
constexpr double kPrefetchDelaySeconds = 10.0;
constexpr int kPrefetchLastOffset = 9;

// The report's whole seconds: truncated toward zero, and 0 for what is no number at all.
int wholeSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(seconds),
                                       static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

struct RadioRequest {
    PlayerController *controller;
    std::shared_ptr<std::atomic<bool>> alive;
    QString token;
};

int get_tracks(void *userData, track_t *track, const char *error) {
    auto *request = static_cast<RadioRequest *>(userData);
    if (error)
        qCWarning(lcVelmor, "%s", error);
    if (track) {
        auto item = Item::withTrack(track, request->token); // built here, on the worker
        c_velmor_music_track_free(track);
        runOnMainAndWait([&] {
            if (*request->alive)
                request->controller->appendFromRadio(item);
        });
    }
    return 0;
}

// Items are made with the token stored when their screen loaded them, which may be none (a list
// loaded before the listener signed in) or an earlier one: what goes to the service on their
// behalf goes with the token stored now. Without a stored token an item keeps its own.
void takeStoredToken(Item &item) {
    if (std::optional<QString> stored = UserDefaults::standard().token())
        if (item.token() != stored)
            item.setToken(stored);
}

// A value that is none stays a null text, which the centre leaves out.
void showNowPlaying(const Item &item, const QString &artworkPath) {
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(
        item.title().value_or(QString()), item.subtitle().value_or(QString()),
        item.albumTitle().value_or(QString()), artworkPath);
}

} // namespace

PlayerController::PlayerController(QObject *parent) : MoviePlayerController(parent) {
    setUp();
}

PlayerController::PlayerController(BackendFactory backend, QObject *parent)
    : MoviePlayerController(std::move(backend), parent) {
    setUp();
}

PlayerController::~PlayerController() {
    *m_alive = false;
    // The thumbnails' worker never waits for this thread, so waiting for it here is safe; it
    // stops after the image it is reading.
    m_thumbnailQueue.waitUntilAllOperationsAreFinished();
    m_queueKeeper.reset(); // it asks this controller for the queue
    if (m_timer)
        m_timer->invalidate();
    if (m_downloadPlaylist)
        m_downloadPlaylist->invalidate();
}

void PlayerController::setUp() {
    NotificationCenter::defaultCenter().addObserver(
        Item::kCacheFullNotification, nullptr, this,
        [this](const Notification &) { noteCacheDiskFull(); });
    setUseApplicationAudioSession(false);
    setupPlayBackAudioSession();
    connect(this, &MoviePlayerController::willEnterFullscreen, this,
            &PlayerController::willEnterFullscreenHandler);
    connect(this, &MoviePlayerController::willExitFullscreen, this,
            &PlayerController::willExitFullscreenHandler);
    connect(this, &MoviePlayerController::didEnterFullscreen, this,
            &PlayerController::enteredFullscreenHandler);
    connect(this, &MoviePlayerController::didExitFullscreen, this,
            &PlayerController::exitedFullscreenHandler);
    connect(this, &MoviePlayerController::playbackDidFinish, this,
            &PlayerController::playbackFinished);
    connect(this, &MoviePlayerController::durationChanged, this,
            &PlayerController::applyPendingSeek);
    connect(this, &MoviePlayerController::playbackStateDidChange, this,
            &PlayerController::cuedItemStateChanged);
    connect(this, &MoviePlayerController::playbackStateDidChange, this,
            &PlayerController::notePlaybackState);
    NowPlayingInfoCenter::defaultCenter().followPlayer(this);
    connect(this, &PlayerController::queueChanged, this, &PlayerController::publishQueueNavigation);
    // An edit may change what follows (the next item deleted, moved, or one put before it).
    connect(this, &PlayerController::queueChanged, this, &PlayerController::handNextToPlayer);
    publishQueueNavigation();
    NowPlayingInfoCenter &center = NowPlayingInfoCenter::defaultCenter();
    connect(&center, &NowPlayingInfoCenter::shuffleRequested, this, &PlayerController::setShuffle);
    connect(&center, &NowPlayingInfoCenter::loopStatusRequested, this,
            [this](NowPlayingInfoCenter::LoopStatus status) {
                setRepeatMode(status == NowPlayingInfoCenter::LoopStatus::Track ? RepeatMode::One
                              : status == NowPlayingInfoCenter::LoopStatus::Queue
                                  ? RepeatMode::Queue
                                  : RepeatMode::Off);
            });
    publishPlayModes();
    m_outbox = std::make_unique<PlayReportOutbox>();
    // Asked on the main thread before each pass: the files of what plays and of the whole queue
    // (the prefetched files are the queue's) stay.
    m_cacheBudget = std::make_unique<CacheBudget>([this] {
        CacheBudget::KeepSet keep;
        keep.reserve(m_playlist.size() + 1);
        if (m_nowPlaying)
            keep.insert(CacheBudget::stemOf(*m_nowPlaying));
        for (const auto &item : m_playlist)
            keep.insert(CacheBudget::stemOf(*item));
        return keep;
    });
    auto alive = m_alive;
    m_timer = Timer::scheduledTimer(
        kReportIntervalSeconds,
        [this, alive] {
            if (*alive)
                timerTick();
        },
        true);
}

// ---- queue -------------------------------------------------------------------------------

bool PlayerController::isPlayable(int index) const {
    // One unsigned comparison, so that -1 fails as well.
    return static_cast<unsigned>(index) < m_playlist.size();
}

// Insertion indices never pass the end of the queue (current can stand one past its end).
int PlayerController::clampedIndex(int index) const {
    return std::clamp(index, 0, static_cast<int>(m_playlist.size()));
}

void PlayerController::playItem(const std::shared_ptr<Item> &item) {
    m_userStop = false;
    m_playsWhenRadioDelivers = false;
    m_pendingSeekSeconds.reset(); // a restored item cued paused is replaced by this one
    m_cuedItem.reset();
    m_failedToLoad.erase(item.get());
    m_cacheBudget->markPlayed(*item);
    // The item the player was handed ahead is sounding already, or starts at once from what the
    // engine has read of it.
    const bool handedAhead = item == m_handedNext && playNextContent();
    m_handedNext.reset();
    if (!handedAhead) {
        std::optional<Url> address = item->downloadURL();
        setContentUrl(address ? address->qUrl() : QUrl());
        prepareToPlay();
        play();
    }
    setPlayInfo(item);
    m_nowPlaying = item;
    m_playing = m_current.load();
    if (m_shuffle)
        m_shuffleOrder.started(item);
    if (auto delegate = m_delegate.lock())
        delegate->playerControllerStartPlayTrack(item);
    emit queueChanged();
    armPrefetch();
}

void PlayerController::armPrefetch() {
    // A start within 10 s of the previous one runs that pending prefetch now, for the position
    // that is current now.
    if (m_downloadPlaylist && m_downloadPlaylist->isValid())
        m_downloadPlaylist->fire();
    auto alive = m_alive;
    m_downloadPlaylist = Timer::scheduledTimer(
        kPrefetchDelaySeconds,
        [this, alive] {
            if (*alive)
                downloadCurrentAndNext();
        },
        false);
}

void PlayerController::preparePlayItem(const std::shared_ptr<Item> &item, Done done) {
    takeStoredToken(*item);
    item->forgetMissingFile(); // the cache may have let it go since it was fetched
    m_failedToLoad.erase(item.get());
    if (item->hasFile() || item->hasDownloadURL()) {
        ++m_startGeneration;
        playItem(item);
        if (done)
            done();
        return;
    }
    watchForFailure(item);
    auto alive = m_alive;
    const uint64_t generation = ++m_startGeneration;
    item->prepareDownloadURL([this, alive, done, generation](const std::shared_ptr<Item> &ready) {
        // A later start, or an edit that took this item away, has come in between.
        if (!*alive || generation != m_startGeneration)
            return;
        playItem(ready);
        if (done)
            done();
    });
}

// ---- items that fail to load -------------------------------------------------------------

void PlayerController::watchForFailure(const std::shared_ptr<Item> &item) {
    auto alive = m_alive;
    item->setOnDownloadURLFailed([this, alive](const std::shared_ptr<Item> &failed) {
        if (*alive)
            markFailedToLoad(failed);
    });
}

void PlayerController::markFailedToLoad(const std::shared_ptr<Item> &item) {
    if (!item)
        return;
    qCWarning(lcVelmor, "track %s could not be loaded",
              qPrintable(item->itemId().value_or(QString())));
    m_failedToLoad[item.get()] = item;
    emit itemFailedToLoad(item);
    if (item == m_movedTo.lock() && item == currentItem())
        moveOnPast(item);
}

void PlayerController::moveOnPast(const std::shared_ptr<Item> &failed) {
    m_movedTo.reset();
    ++m_failedInARow;
    if (m_failedInARow < m_playlist.size() && indexAfterCurrent() >= 0) {
        qCInfo(lcVelmor, "track %s skipped", qPrintable(failed->itemId().value_or(QString())));
        next();
        return;
    }
    // The radio's tracks are on their way: the first of them is the one after.
    if (m_radioRequestsInFlight > 0 && m_failedInARow < m_playlist.size()) {
        m_playsWhenRadioDelivers = true;
        return;
    }
    qCWarning(lcVelmor, "none of the following tracks of the queue could be loaded; stopped");
    m_failedInARow = 0;
    stop();
    emit nothingLeftToPlay();
}

// An item that sounds ends a run of failures.
void PlayerController::notePlaybackState(int state) {
    if (state != PlaybackStatePlaying)
        return;
    m_failedInARow = 0;
    m_movedTo.reset();
}

bool PlayerController::hasFailedToLoad(const std::shared_ptr<Item> &item) const {
    auto found = m_failedToLoad.find(item.get());
    // A mark left by an item that is gone must not pass to a new one at the same address.
    return found != m_failedToLoad.end() && found->second.lock() == item;
}

void PlayerController::playCurrent(Done done) {
    int current = m_current;
    if (isPlayable(current))
        preparePlayItem(m_playlist[static_cast<size_t>(current)], std::move(done));
}

void PlayerController::addToLast(const std::shared_ptr<Item> &item) {
    insertItem(static_cast<int>(m_playlist.size()), item);
    emit queueChanged();
}

void PlayerController::addAfterCurrent(const std::shared_ptr<Item> &item) {
    insertItem(clampedIndex(m_current + 1), item);
    emit queueChanged();
}

void PlayerController::addToTopAndPlay(const std::shared_ptr<Item> &item, Done done) {
    const int index = clampedIndex(std::max(m_current.load(), 0));
    insertItem(index, item);
    m_current = index; // the new item, not the one it pushed back
    emit queueChanged();
    playCurrent(std::move(done));
}

std::shared_ptr<Item> PlayerController::currentItem() const {
    const int current = m_current;
    return isPlayable(current) ? m_playlist[static_cast<size_t>(current)] : nullptr;
}

int PlayerController::indexOf(const std::shared_ptr<Item> &item) const {
    auto found = std::find(m_playlist.begin(), m_playlist.end(), item);
    return item && found != m_playlist.end() ? static_cast<int>(found - m_playlist.begin()) : -1;
}

int PlayerController::indexAfterCurrent() {
    if (m_shuffle)
        return indexOf(
            m_shuffleOrder.peekNext(m_playlist, currentItem(), m_repeatMode == RepeatMode::Queue));
    const int following = m_current + 1;
    if (isPlayable(following))
        return following;
    return m_repeatMode == RepeatMode::Queue && !m_playlist.empty() ? 0 : -1;
}

void PlayerController::next() {
    const int target = indexAfterCurrent();
    if (target < 0) {
        // At the end the position stays on the last item: a queue kept with a position past its
        // end would name nothing to play.
        return;
    }
    m_current = target;
    // The shuffle counts it from here, so that what is drawn after it while it loads is drawn
    // from the right round.
    if (m_shuffle)
        m_shuffleOrder.started(currentItem());
    m_movedTo = currentItem();
    emit queueChanged();
    playCurrent({});
}

void PlayerController::prev() {
    if (m_playlist.empty())
        return;
    if (m_shuffle) {
        // Back the way the shuffle came; with nothing before, the current item starts over.
        if (int previous = indexOf(m_shuffleOrder.takePrevious(m_playlist, currentItem()));
            previous >= 0)
            m_current = previous;
    } else {
        m_current = std::max(m_current - 1, 0);
    }
    emit queueChanged();
    playCurrent({});
}

// An item that played to its end: again with repeat one, else what next() moves to.
void PlayerController::followEndedItem() {
    if (m_repeatMode == RepeatMode::One && isPlayable(m_current)) {
        playCurrent({});
        return;
    }
    next();
}

void PlayerController::handNextToPlayer() {
    // Between items (the queue has moved on and the new current item is on its way) the
    // hand-over stays as it is: the start that follows takes it or drops it.
    if (m_nowPlaying && m_nowPlaying != currentItem())
        return;
    std::shared_ptr<Item> following;
    if (m_nowPlaying) {
        if (m_repeatMode == RepeatMode::One)
            following = m_nowPlaying;
        else if (int index = indexAfterCurrent(); index >= 0)
            following = m_playlist[static_cast<size_t>(index)];
    }
    // Only an item whose audio can be had now: the engine takes an address, not a promise of
    // one. The prefetch brings the next file 10 s into each track, and hands it over then.
    std::optional<Url> address;
    if (following && (following->hasFile() || following->hasDownloadURL()) &&
        !hasFailedToLoad(following))
        address = following->downloadURL();
    if (!address) {
        if (m_handedNext)
            setNextContentUrl(QUrl());
        m_handedNext.reset();
        return;
    }
    setNextContentUrl(address->qUrl());
    m_handedNext = nextContentUrl().isEmpty() ? nullptr : following;
}

void PlayerController::setRepeatMode(RepeatMode mode) {
    if (mode == m_repeatMode)
        return;
    m_repeatMode = mode;
    if (m_playModeStore)
        m_playModeStore->setInteger(static_cast<int>(mode), QStringLiteral("repeat"));
    publishQueueNavigation();
    publishPlayModes();
    handNextToPlayer();
    emit playModesChanged();
}

void PlayerController::cycleRepeatMode() {
    switch (m_repeatMode) {
    case RepeatMode::Off:
        setRepeatMode(RepeatMode::Queue);
        break;
    case RepeatMode::Queue:
        setRepeatMode(RepeatMode::One);
        break;
    case RepeatMode::One:
        setRepeatMode(RepeatMode::Off);
        break;
    }
}

void PlayerController::setShuffle(bool shuffle) {
    if (shuffle == m_shuffle)
        return;
    m_shuffle = shuffle;
    // A new shuffle starts from what plays now: it counts as played, the rest is to be drawn.
    m_shuffleOrder.reset();
    if (shuffle)
        m_shuffleOrder.started(currentItem());
    if (m_playModeStore)
        m_playModeStore->setValue(shuffle, QStringLiteral("shuffle"));
    publishQueueNavigation();
    publishPlayModes();
    handNextToPlayer();
    emit playModesChanged();
}

void PlayerController::keepPlayModesIn(UserDefaults &defaults) {
    const qint64 repeat = defaults.integerForKey(QStringLiteral("repeat"));
    if (repeat >= 0 && repeat <= static_cast<int>(RepeatMode::One)) {
        setRepeatMode(static_cast<RepeatMode>(repeat));
    } else {
        qCWarning(lcVelmor, "setting \"repeat\" holds %lld, which is no repeat mode; repeat is off",
                  static_cast<long long>(repeat));
        setRepeatMode(RepeatMode::Off);
    }
    setShuffle(defaults.valueForKey(QStringLiteral("shuffle")).toBool());
    m_playModeStore = &defaults;
}

void PlayerController::publishPlayModes() {
    NowPlayingInfoCenter::defaultCenter().setPlayModes(
        m_shuffle, m_repeatMode == RepeatMode::One     ? NowPlayingInfoCenter::LoopStatus::Track
                   : m_repeatMode == RepeatMode::Queue ? NowPlayingInfoCenter::LoopStatus::Queue
                                                       : NowPlayingInfoCenter::LoopStatus::None);
}

void PlayerController::stop() {
    m_userStop = true;
    m_playsWhenRadioDelivers = false;
    m_movedTo.reset();
    MoviePlayerController::stop();
}

void PlayerController::setCurrent(int current) {
    if (!isPlayable(current))
        current = -1;
    if (current == m_current)
        return;
    m_current = current;
    emit queueChanged();
}

// ---- queue edits -------------------------------------------------------------------------

// Puts the item in at index (within the queue) and moves playing with the item it named;
// current is the caller's to place.
void PlayerController::insertItem(int index, const std::shared_ptr<Item> &item) {
    takeStoredToken(*item);
    m_playlist.insert(m_playlist.begin() + index, item);
    if (m_playing >= 0 && index <= m_playing)
        m_playing = m_playing + 1;
}

void PlayerController::insertAt(int index, const std::shared_ptr<Item> &item) {
    if (!item)
        return;
    index = clampedIndex(index);
    insertItem(index, item);
    if (m_current >= 0 && index <= m_current)
        m_current = m_current + 1;
    emit queueChanged();
}

void PlayerController::keepPlayingPlace(QueueEdit &edit, const std::shared_ptr<Item> &stopped) {
    if (!stopped)
        return;
    edit.playing = stopped;
    edit.positionSeconds = currentPlaybackTime();
    edit.wasSounding = currentPlaybackRate() > 0;
}

void PlayerController::removeAt(int index) {
    if (!isPlayable(index))
        return;
    const std::shared_ptr<Item> removed = m_playlist[static_cast<size_t>(index)];
    const bool removesPlaying = index == m_playing && removed == m_nowPlaying;
    const bool removesCurrent = index == m_current;
    QueueEdit edit{QueueEdit::Kind::Remove, {removed}, index, -1, m_current, nullptr, 0, false};
    if (removesPlaying)
        keepPlayingPlace(edit, removed);
    m_lastEdit = std::move(edit);
    if (removesPlaying) {
        stop();
        forgetNowPlaying();
    } else if (m_playing > index) {
        m_playing = m_playing - 1;
    }
    // The current item still on its way to the player must not start once it is gone.
    if (removesCurrent && removed != m_nowPlaying)
        ++m_startGeneration;
    m_playlist.erase(m_playlist.begin() + index);
    if (m_current > index)
        m_current = m_current - 1;
    // Removing the last item leaves current past the end: the item before it is the last now.
    m_current = std::min(m_current.load(), static_cast<int>(m_playlist.size()) - 1);
    emit queueChanged();
    emit queueEditedUndoably(QStringLiteral("Трек убран из очереди"));
}

void PlayerController::moveItem(int from, int to) {
    if (!isPlayable(from) || !isPlayable(to) || from == to)
        return;
    auto follow = [from, to](int position) {
        if (position == from)
            return to;
        if (from < position && position <= to)
            return position - 1;
        if (to <= position && position < from)
            return position + 1;
        return position;
    };
    std::shared_ptr<Item> moved = m_playlist[static_cast<size_t>(from)];
    m_lastEdit = QueueEdit{QueueEdit::Kind::Move, {moved}, from, to, m_current, nullptr, 0, false};
    m_playlist.erase(m_playlist.begin() + from);
    m_playlist.insert(m_playlist.begin() + to, std::move(moved));
    m_current = follow(m_current);
    if (m_playing >= 0)
        m_playing = follow(m_playing);
    emit queueChanged();
    emit queueEditedUndoably(QStringLiteral("Трек перемещён"));
}

void PlayerController::clear() {
    if (m_playlist.empty())
        return;
    QueueEdit edit{QueueEdit::Kind::Clear, m_playlist, -1, -1, m_current, nullptr, 0, false};
    if (m_nowPlaying && isPlayable(m_playing) &&
        m_playlist[static_cast<size_t>(m_playing)] == m_nowPlaying)
        keepPlayingPlace(edit, m_nowPlaying);
    m_lastEdit = std::move(edit);
    stop();
    ++m_startGeneration;
    m_playlist.clear();
    m_current = -1;
    forgetNowPlaying();
    emit queueChanged();
    emit queueEditedUndoably(QStringLiteral("Очередь очищена"));
}

bool PlayerController::undoLastEdit() {
    if (!m_lastEdit)
        return false;
    QueueEdit edit = std::move(*m_lastEdit);
    m_lastEdit.reset();
    switch (edit.kind) {
    case QueueEdit::Kind::Move: {
        // Only while the moved item still stands where it went.
        if (!isPlayable(edit.to) || m_playlist[static_cast<size_t>(edit.to)] != edit.items[0])
            return false;
        moveItem(edit.to, edit.index);
        m_lastEdit.reset(); // undoing is not an edit to undo in turn
        return true;
    }
    case QueueEdit::Kind::Remove: {
        const int index = clampedIndex(edit.index);
        insertAt(index, edit.items[0]);
        if (edit.current == edit.index || edit.playing)
            m_current = index;
        break;
    }
    case QueueEdit::Kind::Clear: {
        // Whatever was queued since stays, after the queue that comes back.
        for (size_t i = 0; i < edit.items.size(); ++i)
            insertItem(static_cast<int>(i), edit.items[i]);
        m_current = edit.current;
        break;
    }
    }
    if (edit.playing && edit.playing == currentItem() && !m_nowPlaying)
        resumeAt(edit.playing, edit.positionSeconds, edit.wasSounding);
    publishQueueNavigation();
    emit queueChanged();
    return true;
}

// The item the edit stopped comes back at its place: sounding again, or cued paused there.
void PlayerController::resumeAt(const std::shared_ptr<Item> &item, double positionSeconds,
                                bool sounding) {
    if (!sounding) {
        m_pendingSeekSeconds =
            positionSeconds > 0 ? std::optional<double>(positionSeconds) : std::nullopt;
        cue(item);
        return;
    }
    item->forgetMissingFile();
    if (item->hasFile() || item->hasDownloadURL()) {
        playItem(item);
        if (positionSeconds > 0)
            m_pendingSeekSeconds = positionSeconds; // taken once the engine knows the length
        return;
    }
    preparePlayItem(item, {});
}

// Nothing plays any more: the content goes (the transport shows 0:00 at the start again), and
// the now-playing information and the cover wait with it.
void PlayerController::forgetNowPlaying() {
    setContentUrl(QUrl());
    m_nowPlaying.reset();
    m_playing = -1;
    m_cuedItem.reset();
    m_pendingSeekSeconds.reset();
    m_playInfoItem.reset();
    disconnect(m_coverWhenPlaying);
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(QString(), QString(), QString(),
                                                            QString());
}

void PlayerController::appendFromRadio(const std::shared_ptr<Item> &item) {
    const int index = static_cast<int>(m_playlist.size());
    insertItem(index, item);
    if (m_playsWhenRadioDelivers) {
        m_playsWhenRadioDelivers = false;
        m_current = index;
        m_movedTo = item;
        emit queueChanged();
        playCurrent({});
        return;
    }
    emit queueChanged();
}

// The desktop's Next and Previous follow what next() and prev() would do now.
void PlayerController::publishQueueNavigation() {
    const int current = m_current;
    const int count = static_cast<int>(m_playlist.size());
    NowPlayingInfoCenter::defaultCenter().setQueueNavigation(
        indexAfterCurrent() >= 0, count > 0 && (current > 0 || m_shuffle));
}

// ---- prefetch chain ----------------------------------------------------------------------

void PlayerController::downloadCurrentAndNext() {
    int current = m_current;
    if (!isPlayable(current) || isPrefetchWaitingForRoom())
        return;
    // The current item is still preparing to play (the listener moved on before this prefetch
    // came due): its own start arms the next prefetch, for the position it plays from.
    if (m_playlist[static_cast<size_t>(current)] != m_nowPlaying)
        return;
    auto alive = m_alive;
    takeStoredToken(*m_playlist[static_cast<size_t>(current)]);
    m_playlist[static_cast<size_t>(current)]->downloadFile(
        [this, alive](const std::shared_ptr<Item> &fetched) {
            if (!*alive)
                return;
            noteFileCached(fetched);
            m_cacheBudget->noteFilesAdded();
            downloadNext(1);
        });
}

void PlayerController::downloadNext(int offset) {
    if (offset > kPrefetchLastOffset)
        return;
    int index = m_current + offset;
    // On a full disk each transfer would fail at once: the chain stops until the wait is over.
    if (!isPlayable(index) || isPrefetchWaitingForRoom())
        return;
    auto alive = m_alive;
    takeStoredToken(*m_playlist[static_cast<size_t>(index)]);
    // A later track whose address does not resolve says so in its row, not for what plays.
    watchForFailure(m_playlist[static_cast<size_t>(index)]);
    m_playlist[static_cast<size_t>(index)]->downloadFile(
        [this, alive, offset](const std::shared_ptr<Item> &fetched) {
            if (!*alive)
                return;
            noteFileCached(fetched);
            m_cacheBudget->noteFilesAdded();
            handNextToPlayer(); // the file of what follows may be among them now
            downloadNext(offset + 1);
        });
}

void PlayerController::noteCacheDiskFull() {
    m_diskFullWaitSeconds = m_diskFullWaitSeconds == 0
                                ? kDiskFullFirstWaitSeconds
                                : std::min(m_diskFullWaitSeconds * 2, kDiskFullLongestWaitSeconds);
    m_prefetchResumes.setRemainingTime(static_cast<qint64>(m_diskFullWaitSeconds * 1000));
    if (std::exchange(m_cacheDiskFull, true))
        return;
    qCWarning(lcVelmor, "no room on the disk for the audio cache: tracks play from the network, "
                        "and prefetching waits before it tries again");
    emit cacheDiskFull();
}

bool PlayerController::isPrefetchWaitingForRoom() const {
    return m_cacheDiskFull && !m_prefetchResumes.hasExpired();
}

void PlayerController::noteFileCached(const std::shared_ptr<Item> &item) {
    if (!item || !item->hasFile())
        return;
    m_cacheDiskFull = false;
    m_diskFullWaitSeconds = 0;
}

// ---- notifications -----------------------------------------------------------------------

void PlayerController::playbackFinished(int reason) {
    switch (reason) {
    case FinishReasonUserExited:
        qCInfo(lcVelmor, "playbackFinished. Reason: User Exited");
        break;
    case FinishReasonPlaybackError:
        qCInfo(lcVelmor, "playbackFinished. Reason: Playback Error");
        // Without a sound output every item would fail alike: none is marked, none skipped.
        if (hasAudioOutputFailed()) {
            m_movedTo.reset();
            break;
        }
        markFailedToLoad(m_nowPlaying);
        break;
    case FinishReasonPlaybackEnded:
        if (!m_userStop) {
            int current = m_current;
            bool askedTheRadio = false;
            // At most one item left after the one that ended: ask the radio for more, unless
            // the queue repeats (it never runs out then, and the listener chose what repeats).
            if (m_repeatMode == RepeatMode::Off &&
                static_cast<unsigned>(current) + 2 >= m_playlist.size() && isPlayable(current)) {
                const Item &ended = *m_playlist[static_cast<size_t>(current)];
                getOnMyWave(
                    UserDefaults::standard().token().value_or(ended.token().value_or(QString())),
                    {});
                askedTheRadio = true;
            }
            followEndedItem();
            // The queue played out: the music goes on with the first track the radio brings.
            if (askedTheRadio && m_current == current && !repeat())
                m_playsWhenRadioDelivers = true;
        }
        qCInfo(lcVelmor, "playbackFinished. Reason: Playback Ended");
        break;
    default:
        break;
    }
}

void PlayerController::willEnterFullscreenHandler() {
    qCInfo(lcVelmor, "willEnterFullscreen");
    setControlStyle(ControlStyleFullscreen);
}
void PlayerController::enteredFullscreenHandler() {
    qCInfo(lcVelmor, "enteredFullscreen");
}
void PlayerController::willExitFullscreenHandler() {
    qCInfo(lcVelmor, "willExitFullscreen");
}
void PlayerController::exitedFullscreenHandler() {
    qCInfo(lcVelmor, "exitedFullscreen");
}

// ---- play reports ------------------------------------------------------------------------

void PlayerController::timerTick() {
    if (!m_nowPlaying || playbackState() != PlaybackStatePlaying)
        return;
    takeStoredToken(*m_nowPlaying);
    std::optional<QString> token = m_nowPlaying->token();
    if (AccountId::stored() == 0 && !token)
        return;
    // The player belongs to the main thread, so what the report says is read here, at the tick,
    // and stays what it says however late the outbox gets it through.
    PlayReport report;
    // Every report carries a play id of its own, made here so that each resend repeats it.
    report.playId = PlayReportOutbox::newPlayId();
    report.trackId = m_nowPlaying->itemId().value_or(QString());
    report.trackLengthSeconds = wholeSeconds(duration());
    // What was loaded and playable, less what a seek passed over: a jump ahead makes the engine
    // read from the new place on, which would otherwise count as played.
    report.totalPlayedSeconds = wholeSeconds(std::max(0.0, playableDuration() - skippedSeconds()));
    report.token = token.value_or(QString());
    // Without a stored account id it is asked for on a worker first; the report waits for it
    // and is dropped when the service gives none.
    AccountId::fetch(token.value_or(QString()), this,
                     [this, report = std::move(report)](int uid) mutable {
                         if (uid == 0)
                             return;
                         report.uid = uid;
                         m_outbox->add(std::move(report));
                     });
}

// ---- kept across restarts ----------------------------------------------------------------

void PlayerController::restoreQueue() {
    if (m_isRestoringQueue)
        return;
    m_isRestoringQueue = true;
    const QString path = QueueArchive::defaultPath();
    auto alive = m_alive;
    // Reading the file and making a thousand items takes a worker some milliseconds, while the
    // window comes up; the main thread only puts the result in place.
    OperationQueue().addOperation([this, alive, path] {
        QElapsedTimer reading;
        reading.start();
        auto restored = std::make_shared<QueueArchive::Contents>(QueueArchive(path).read());
        const double readMs = static_cast<double>(reading.nsecsElapsed()) / 1e6;
        runOnMain([this, alive, path, restored, readMs] {
            if (!*alive)
                return;
            QElapsedTimer installing;
            installing.start();
            const size_t count = restored->items.size();
            installRestoredQueue(path, std::move(restored->items), restored->current,
                                 restored->positionSeconds);
            qCDebug(lcVelmor,
                    "queue of %zu items restored: %.2f ms reading on a worker, %.2f ms on the main "
                    "thread",
                    count, readMs, static_cast<double>(installing.nsecsElapsed()) / 1e6);
        });
    });
}

void PlayerController::installRestoredQueue(const QString &path,
                                            std::vector<std::shared_ptr<Item>> items, int current,
                                            double positionSeconds) {
    bool fileHoldsQueue = true;
    if (!m_playlist.empty()) {
        // Something was queued before the saved queue was read: what the listener did wins.
        if (!items.empty())
            qCInfo(lcVelmor,
                   "the queue was filled before the saved one was read; the saved one is replaced");
        fileHoldsQueue = false;
    } else if (!items.empty()) {
        m_playlist = std::move(items);
        m_current = current;
        emit queueChanged();
        if (isPlayable(m_current) && positionSeconds > 0)
            m_pendingSeekSeconds = positionSeconds;
        loadThumbnailsInBackground();
    }
    m_queueKeeper = std::make_unique<QueueKeeper>(
        path,
        [this] {
            QueueKeeper::Snapshot snapshot;
            snapshot.items = m_playlist;
            snapshot.current = m_current;
            if (m_pendingSeekSeconds)
                snapshot.positionSeconds = *m_pendingSeekSeconds;
            else if (m_nowPlaying && isPlayable(m_current) &&
                     m_playlist[static_cast<size_t>(m_current)] == m_nowPlaying)
                snapshot.positionSeconds = currentPlaybackTime();
            return snapshot;
        },
        fileHoldsQueue);
    emit queueRestored();
    if (!fileHoldsQueue || m_playlist.empty())
        return;
    // Restored items carry no token (it is a secret and stays out of the queue's file): they
    // take the one stored, once the store has it. Cueing waits for it too, since an item without
    // a file must ask the service for its address.
    std::vector<std::weak_ptr<Item>> restored(m_playlist.begin(), m_playlist.end());
    std::shared_ptr<Item> cued =
        isPlayable(m_current) ? m_playlist[static_cast<size_t>(m_current)] : nullptr;
    auto alive = m_alive;
    UserDefaults::standard().load([this, alive, restored = std::move(restored), cued] {
        std::optional<QString> token = UserDefaults::standard().token();
        for (const auto &weak : restored)
            if (auto item = weak.lock(); item && !item->token())
                item->setToken(token);
        if (!*alive || !cued)
            return;
        // The listener may have started something else meanwhile: that wins.
        if (!m_nowPlaying && isPlayable(m_current) &&
            m_playlist[static_cast<size_t>(m_current)] == cued)
            cue(cued);
    });
}

// The thumbnails are in their cache: read there, one after the other on one worker, so that
// the restore itself reads nothing but the queue's file and the start is not crowded by a
// thousand image reads at once. A read image is handed over without waiting for the main
// thread, so the controller's end can wait for the read under way: an image read while the
// application object goes away would take the process with it. Thumbnails missing from the
// cache are fetched as a list's are (on the network lane).
void PlayerController::loadThumbnailsInBackground() {
    m_thumbnailQueue.addOperation([items = m_playlist, alive = m_alive] {
        for (const auto &item : items) {
            if (!*alive)
                return;
            std::optional<QString> path = item->thumbnailPath();
            if (!path || !QFile::exists(*path)) {
                // Started from the main thread, where a cover that lands meanwhile is read in
                // place rather than by a worker waiting for this thread.
                runOnMain([item] { item->downloadSmallImage(); });
                continue;
            }
            QImage image(*path);
            if (image.isNull())
                continue;
            runOnMain([item, image] {
                item->setCoverImage(image);
                if (auto view = item->imageView())
                    view->setImage(image);
            });
        }
    });
}

// The restored current item goes to the player paused, at the place kept: play() goes on from
// there. It counts as the item playing (the now-playing information shows it), but only its
// actual start arms its prefetch.
void PlayerController::cue(const std::shared_ptr<Item> &item) {
    m_cuedItem = item;
    takeStoredToken(*item);
    item->forgetMissingFile();
    if (item->hasFile() || item->hasDownloadURL()) {
        startCued(item);
        return;
    }
    watchForFailure(item);
    auto alive = m_alive;
    item->prepareDownloadURL([this, alive](const std::shared_ptr<Item> &ready) {
        if (*alive && ready == m_cuedItem && !m_nowPlaying)
            startCued(ready);
    });
}

void PlayerController::startCued(const std::shared_ptr<Item> &item) {
    m_userStop = false;
    std::optional<Url> address = item->downloadURL();
    setContentUrl(address ? address->qUrl() : QUrl());
    prepareToPlay(); // opens it paused
    setPlayInfo(item);
    m_nowPlaying = item;
    m_playing = m_current.load();
    if (auto delegate = m_delegate.lock())
        delegate->playerControllerStartPlayTrack(item);
    emit queueChanged();
}

void PlayerController::applyPendingSeek() {
    // Only the cued item has a place to go to: any other start clears it.
    if (!m_pendingSeekSeconds || !m_nowPlaying || duration() <= 0)
        return;
    setCurrentPlaybackTime(*m_pendingSeekSeconds);
    m_pendingSeekSeconds.reset();
}

void PlayerController::cuedItemStateChanged() {
    if (!m_cuedItem || m_nowPlaying != m_cuedItem || playbackState() != PlaybackStatePlaying)
        return;
    m_cacheBudget->markPlayed(*m_cuedItem);
    m_cuedItem.reset();
    armPrefetch();
}

void PlayerController::restorePlayReports() {
    if (m_isRestoringReports)
        return;
    m_isRestoringReports = true;
    // Kept reports carry no token: the outbox sends them with the stored one, once it is loaded.
    auto alive = m_alive;
    UserDefaults::standard().load([this, alive] {
        if (*alive)
            m_outbox->keepInFile(PlayReportOutbox::defaultPath());
    });
}

void PlayerController::saveState() {
    if (m_queueKeeper) {
        m_queueKeeper->flush();
        // The quit stops the player next, which would leave the queue at the start of its track.
        m_queueKeeper.reset();
    }
    m_outbox->flush();
}

// ---- now playing -------------------------------------------------------------------------

void PlayerController::setPlayInfo(const std::shared_ptr<Item> &item) {
    m_playInfoItem = item;
    showNowPlaying(*item, QString());
    // A cached cover is read where it is asked for, here, and a full-size one takes a few
    // milliseconds: it is asked for once the track sounds (or a moment later at most), so the
    // first audio never waits for it.
    disconnect(m_coverWhenPlaying);
    auto alive = m_alive;
    std::weak_ptr<Item> weak = item;
    auto asked = std::make_shared<bool>(false); // once, by whichever comes first
    auto askForCover = [this, alive, weak, asked] {
        if (*asked || !*alive)
            return;
        *asked = true;
        disconnect(m_coverWhenPlaying);
        std::shared_ptr<Item> wanted = weak.lock();
        if (!wanted || wanted != m_playInfoItem)
            return;
        takeStoredToken(*wanted);
        wanted->prepareImage([this, alive](const std::shared_ptr<Item> &ready) {
            if (*alive)
                setPlayInfoWithArt(ready);
        });
    };
    if (playbackState() == PlaybackStatePlaying) {
        askForCover();
        return;
    }
    m_coverWhenPlaying = connect(this, &MoviePlayerController::playbackStateDidChange, this,
                                 [askForCover](int state) {
                                     if (state == PlaybackStatePlaying)
                                         askForCover();
                                 });
    QTimer::singleShot(kCoverWaitMs, this, askForCover);
}

void PlayerController::setPlayInfoWithArt(const std::shared_ptr<Item> &item) {
    if (!item->artImage())
        return;
    // A cover that arrives after another item started belongs to a track no longer shown.
    if (item != m_playInfoItem)
        return;
    // The desktop shows covers from files: the cached cover the item's image was read from.
    std::optional<Url> art = item->artImageURL();
    showNowPlaying(*item, art && art->isFileUrl() ? art->toLocalFile() : QString());
}

// ---- audio session and radio -------------------------------------------------------------

void PlayerController::setupPlayBackAudioSession() {
    AudioSession &session = AudioSession::sharedInstance();
    if (session.category() == AudioSession::CategoryPlayback)
        return;
    // A desktop always multitasks, so the session is always set up.
    QString error;
    if (!session.setCategory(AudioSession::CategoryPlayback,
                             AudioSession::CategoryOptionAllowBluetooth, &error))
        qCWarning(lcVelmor, "%s", qPrintable(error));
    if (!session.setActive(true, &error))
        qCWarning(lcVelmor, "%s", qPrintable(error));
}

void PlayerController::getOnMyWave(const QString &token, Done done) {
    m_token = token;
    ++m_radioRequestsInFlight;
    auto request = std::make_shared<RadioRequest>(RadioRequest{this, m_alive, token});
    OperationQueue().addOperation([request, done] {
        QByteArray tokenText = request->token.toUtf8();
        c_velmor_music_get_onyourwave(tokenText.constData(), "100x100", request.get(), get_tracks);
        runOnMainAndWait([&] {
            if (!*request->alive)
                return;
            request->controller->radioRequestEnded();
            if (done)
                done();
        });
    });
}

void PlayerController::radioRequestEnded() {
    --m_radioRequestsInFlight;
    if (m_radioRequestsInFlight > 0 || !m_playsWhenRadioDelivers)
        return;
    // The radio brought nothing: where the queue was moving past failures, it ends there.
    m_playsWhenRadioDelivers = false;
    if (m_failedInARow > 0) {
        qCWarning(lcVelmor, "none of the following tracks of the queue could be loaded; stopped");
        m_failedInARow = 0;
        emit nothingLeftToPlay();
    }
}

} // namespace velmor
