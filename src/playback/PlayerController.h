// PlayerController: the movie player extended with the play queue. It plays the item at the
// current position once the item has an address or a cached file, moves on when an item ends,
// prefetches the current and the next nine audio files, reports plays every 10 seconds, keeps
// the now-playing information, and refills the queue from the personal radio.
//
// States:
//   idle       nothing started yet, or the queue was emptied (current -1, nowPlaying none)
//   preparing  playCurrent() asked the current item for its address; nothing plays until the
//              item's completion arrives (an unresolvable item never plays)
//   playing    playItem() handed an item to the player; nowPlaying and playing name it
//   ended      an item ended (reason 0, not stopped by the user): next() moves on; at the end
//              of the queue current stays on the last item, and the first track the personal
//              radio appends then plays
//   stopped    stop() set userStop: the end notification that follows does not advance; only
//              the next playItem() clears it
// The rule that matters: an item's end moves the queue exactly once, and only when it ended on
// its own (reason 0 without userStop); a playback error stays where it is.
//
// Play order. The queue plays in its order, or shuffled (ShuffleOrder: the list keeps its order,
// each next item is drawn from those not yet played, previous goes back the way it came). Repeat
// is off, the whole queue (past the last item the first follows, or a new shuffled round), or one
// track (its end plays it again; next and previous still move). The radio does not refill a queue
// that repeats.
//
// Gapless: whenever what follows the playing item is known and has an address or a file, the
// player is handed it ahead (setNextContentUrl), so that it plays on at the end without a gap;
// the start of that item still goes through playItem(), with its report, now-playing information
// and delegate call, like any other start.
//
// The queue (playlist, current) belongs to the main thread and is changed only here: the adds,
// the edits (insertAt, removeAt, moveItem, clear) and the radio's appends. Each keeps current
// and playing on the items they named, and announces itself with queueChanged(). current is
// -1 or an index into the queue, never past its end. The personal radio delivers on a worker
// thread, which hands each append to the main thread and waits for it.
//
// Undo: removeAt, moveItem and clear keep what they changed, the last one only, so that
// undoLastEdit() puts it back: the items where they stood, current on its item, and the item
// that was playing at its place in the track, sounding again if it sounded, else cued paused.
//
// Kept across restarts, once the application asks for it (a controller made without these
// calls, as in tests, reads and writes no file of the profile):
//   restoreQueue()        the queue, current and the place in the current track come back from
//                         the profile (read on a worker; queueRestored() tells when they are in
//                         place), the current item cued paused at that place; from then on the
//                         profile's queue file follows the queue (at most one write a second)
//   restorePlayReports()  the play reports the service did not take come back from the
//                         profile's outbox and are sent again; from then on the outbox is kept
//   saveState()           writes both files now, for the application's quit, before the player
//                         stops (the queue's file is not written after it; the outbox's is)
// Every play report goes through the outbox (PlayReportOutbox): a report the service did not
// take is sent again later, also without those calls, as long as the process lives.
//
// An item that cannot be loaded (its address does not resolve, say with the service out of
// reach, or the engine cannot play it; also found by a prefetch) is marked failed to load and
// itemFailedToLoad() is emitted; the queue keeps it, and the mark goes when the item is tried
// again. When the queue was moving on (a track ended, Next, the radio's first track) and the
// item it moved to fails, it moves on again, to the next item that loads; when none is left,
// it stops and emits nothingLeftToPlay(). A sound output that cannot be opened is no fault of
// the item: nothing is marked and the queue does not move.
//
// Threads: main thread only, except where a member says otherwise.
#pragma once

#include "platform/MoviePlayerController.h"

#include "platform/OperationQueue.h"
#include "playback/PlayerControllerDelegate.h"
#include <QDeadlineTimer>

#include "playback/ShuffleOrder.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmor {

class CacheBudget;
class Item;
class PlayReportOutbox;
class QueueKeeper;
class Timer;
class UserDefaults;

class PlayerController : public MoviePlayerController {
    Q_OBJECT

  public:
    using Done = std::function<void()>;
    enum class RepeatMode { Off, Queue, One };

    explicit PlayerController(QObject *parent = nullptr);
    explicit PlayerController(BackendFactory backend, QObject *parent = nullptr);
    ~PlayerController() override;

    // Queue and playback.
    void playItem(const std::shared_ptr<Item> &item);
    void preparePlayItem(const std::shared_ptr<Item> &item, Done done);
    void playCurrent(Done done);
    void addToLast(const std::shared_ptr<Item> &item);
    void addAfterCurrent(const std::shared_ptr<Item> &item);
    void addToTopAndPlay(const std::shared_ptr<Item> &item, Done done);
    void next();
    void prev();
    void stop();

    // Queue edits. An index out of range changes nothing (insertAt appends past the end).
    // insertAt and moveItem keep current and playing on their items. removeAt of the item that
    // plays stops it and nothing plays afterwards; removing the current item leaves current on
    // the item that followed it (the last one, when it was the last); removing one before it
    // moves current down with it. clear() stops and empties the queue: current -1, nothing
    // playing.
    void insertAt(int index, const std::shared_ptr<Item> &item);
    void removeAt(int index);
    void moveItem(int from, int to);
    void clear();
    // Undo of the last of those edits (see the top): false when there is none, or when the
    // queue has changed since so that it no longer fits (then it is forgotten).
    bool canUndoEdit() const { return m_lastEdit.has_value(); }
    bool undoLastEdit();

    // Prefetch chain.
    void downloadCurrentAndNext();
    void downloadNext(int offset);

    // Notifications of the player.
    void playbackFinished(int reason);
    void willEnterFullscreenHandler();
    void enteredFullscreenHandler();
    void willExitFullscreenHandler();
    void exitedFullscreenHandler();

    // Reports, now playing, audio session, personal radio.
    void timerTick();
    void setPlayInfo(const std::shared_ptr<Item> &item);
    void setPlayInfoWithArt(const std::shared_ptr<Item> &item);
    void setupPlayBackAudioSession();
    void getOnMyWave(const QString &token, Done done);

    // Properties.
    const std::vector<std::shared_ptr<Item>> &playlist() const { return m_playlist; }
    int current() const { return m_current; }
    // The position playCurrent() plays; a value outside the queue means none (-1).
    void setCurrent(int current);
    // The queue position of nowPlaying, -1 when nothing plays.
    int playing() const { return m_playing; }
    // The item at current (playing, or being readied to play), none when current is -1.
    std::shared_ptr<Item> currentItem() const;
    std::shared_ptr<Item> nowPlaying() const { return m_nowPlaying; }
    bool repeat() const { return m_repeatMode != RepeatMode::Off; }
    void setRepeat(bool repeat) { setRepeatMode(repeat ? RepeatMode::Queue : RepeatMode::Off); }
    RepeatMode repeatMode() const { return m_repeatMode; }
    void setRepeatMode(RepeatMode mode);
    void cycleRepeatMode(); // off, the whole queue, one track, and round again
    bool shuffle() const { return m_shuffle; }
    void setShuffle(bool shuffle);
    // Takes shuffle and repeat from the store ("shuffle", "repeat") and writes each change there
    // from then on. The store must outlive the controller. Call once, at launch.
    void keepPlayModesIn(UserDefaults &defaults);
    bool userStop() const { return m_userStop; }
    QString token() const { return m_token; }
    std::shared_ptr<Timer> timer() const { return m_timer; }
    std::shared_ptr<Timer> downloadPlaylist() const { return m_downloadPlaylist; }
    std::shared_ptr<PlayerControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<PlayerControllerDelegate> &delegate) {
        m_delegate = delegate;
    }

    // Appends one track the personal radio delivered. On the main thread: the radio's worker
    // hands each track over and waits while this runs.
    void appendFromRadio(const std::shared_ptr<Item> &item);

    // Kept across restarts (see the top of this file); call each once, at launch. Restored items
    // and reports take the access token of the settings store, so both ask it to load and wait
    // for it before the current item is cued or a kept report is sent.
    void restoreQueue();
    void restorePlayReports();
    void saveState();

    // The caches' size limits; the application starts it at launch (cacheBudget().start()).
    CacheBudget &cacheBudget() { return *m_cacheBudget; }
    PlayReportOutbox &playReportOutbox() { return *m_outbox; }

    bool hasFailedToLoad(const std::shared_ptr<Item> &item) const;

  signals:
    // The item could not be loaded; it stays in the queue where it was.
    void itemFailedToLoad(const std::shared_ptr<velmor::Item> &item);
    // Moving on, every following item of the queue failed to load: playback stopped there.
    void nothingLeftToPlay();
    // restoreQueue() has put the saved queue in place (also when there was none, or when the
    // listener had queued something first, which then stays).
    void queueRestored();
    // The queue, its current position or the playing position changed here (an item added,
    // next, prev, a start, the radio's appends, the restore); a screen showing the queue
    // reloads on it.
    void queueChanged();
    // Shuffle or repeat changed.
    void playModesChanged();
    // An edit that undoLastEdit() can take back was made; what says what it did, for a notice.
    void queueEditedUndoably(const QString &what);
    // An audio file could not be cached for lack of room on the disk: tracks play from the
    // network, and prefetching waits (30 s, doubling up to 10 min). Once until a file is cached
    // again.
    void cacheDiskFull();

  private:
    // The last undoable queue edit, with what undoing it needs.
    struct QueueEdit {
        enum class Kind { Remove, Move, Clear } kind = Kind::Remove;
        std::vector<std::shared_ptr<Item>> items; // removed, moved (one), or the whole queue
        int index = -1;                           // where the item was (Remove, Move)
        int to = -1;                              // where it went (Move)
        int current = -1;                         // current before the edit
        std::shared_ptr<Item> playing;            // what played, if the edit stopped it
        double positionSeconds = 0;
        bool wasSounding = false;
    };

    void setUp();
    void publishQueueNavigation(); // tells NowPlayingInfoCenter whether Next and Previous move
    bool isPlayable(int index) const;
    int clampedIndex(int index) const;
    void insertItem(int index, const std::shared_ptr<Item> &item);
    void forgetNowPlaying();
    void armPrefetch();
    void installRestoredQueue(const QString &path, std::vector<std::shared_ptr<Item>> items,
                              int current, double positionSeconds);
    void watchForFailure(const std::shared_ptr<Item> &item);
    void markFailedToLoad(const std::shared_ptr<Item> &item);
    void moveOnPast(const std::shared_ptr<Item> &failed);
    void radioRequestEnded();
    void notePlaybackState(int state);
    void cue(const std::shared_ptr<Item> &item);
    void startCued(const std::shared_ptr<Item> &item);
    void cuedItemStateChanged();
    void applyPendingSeek();
    void loadThumbnailsInBackground();
    int indexOf(const std::shared_ptr<Item> &item) const;
    int indexAfterCurrent(); // what next() moves to; -1 for nothing
    void followEndedItem();
    void handNextToPlayer();
    void publishPlayModes();
    void keepPlayingPlace(QueueEdit &edit, const std::shared_ptr<Item> &stopped);
    void resumeAt(const std::shared_ptr<Item> &item, double positionSeconds, bool sounding);
    void noteCacheDiskFull();
    bool isPrefetchWaitingForRoom() const;
    void noteFileCached(const std::shared_ptr<Item> &item);

    std::vector<std::shared_ptr<Item>> m_playlist;
    std::atomic<int> m_current{-1};
    std::atomic<int> m_playing{-1};
    std::shared_ptr<Item> m_nowPlaying;
    std::shared_ptr<Item> m_playInfoItem; // the item whose now-playing information was set last
    QMetaObject::Connection m_coverWhenPlaying; // asks for that item's cover once it sounds
    static constexpr int kCoverWaitMs = 300;    // or this long after it was chosen, at the latest
    RepeatMode m_repeatMode = RepeatMode::Off;
    bool m_shuffle = false;
    ShuffleOrder m_shuffleOrder;
    UserDefaults *m_playModeStore = nullptr; // once keepPlayModesIn() ran
    std::shared_ptr<Item> m_handedNext;      // the item the player holds as its next content
    std::optional<QueueEdit> m_lastEdit;
    std::atomic<bool> m_userStop{false};
    QString m_token;
    std::shared_ptr<Timer> m_timer;
    std::shared_ptr<Timer> m_downloadPlaylist;
    // A full disk: no prefetch before m_prefetchResumes; the wait doubles at each full disk met.
    static constexpr double kDiskFullFirstWaitSeconds = 30;
    static constexpr double kDiskFullLongestWaitSeconds = 600;
    bool m_cacheDiskFull = false;
    double m_diskFullWaitSeconds = 0;
    QDeadlineTimer m_prefetchResumes;
    std::weak_ptr<PlayerControllerDelegate> m_delegate;
    std::unique_ptr<PlayReportOutbox> m_outbox;
    std::unique_ptr<QueueKeeper> m_queueKeeper; // once restoreQueue() ran
    std::unique_ptr<CacheBudget> m_cacheBudget;
    bool m_isRestoringQueue = false;
    bool m_isRestoringReports = false;
    // The restored current item, cued paused: its place in the track, until the engine has it
    // open and seeks there, and whether it has started playing yet (then its prefetch is armed).
    std::optional<double> m_pendingSeekSeconds;
    std::shared_ptr<Item> m_cuedItem;
    std::map<const Item *, std::weak_ptr<Item>> m_failedToLoad;
    // Bumped by every start asked for and by the edits that take the item being prepared away:
    // a completion that arrives for an older one plays nothing.
    uint64_t m_startGeneration = 0;
    // The queue played out and the radio was asked: its first track plays once it arrives.
    // Any start, and any stop, ends the wait.
    bool m_playsWhenRadioDelivers = false;
    // The item the queue moved to on its own or by Next, until it sounds: if it fails, the queue
    // moves on past it. Failures in a row so far, so that a queue of which nothing loads stops.
    std::weak_ptr<Item> m_movedTo;
    size_t m_failedInARow = 0;
    int m_radioRequestsInFlight = 0;
    OperationQueue m_thumbnailQueue; // the restored items' thumbnails
    // Work that outlives a call (radio deliveries, fetch completions) checks this before it
    // touches the controller.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace velmor
