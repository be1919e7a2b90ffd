// CacheBudget: keeps the caches within their size limits. Audio ("tracks") and covers
// ("images" and "thumbnails" together) each have a limit in the settings store, in bytes:
// "audioCacheLimitBytes" (2 GiB when unset) and "coverCacheLimitBytes" (200 MiB when unset).
//
// When a cache is over its limit, the least recently played files go first, until it is within
// it again. "Played" is the file's modification time: a file gets it when it lands in the cache
// and again each time its track starts (markPlayed()). Never removed: the files of the item that
// plays and of every item in the queue (the prefetched ones are in the queue), whatever their
// age. Temporary files of transfers under way are neither counted nor removed (CacheJanitor
// deals with those left behind).
//
// A pass runs on a worker: once at start(), a second after files were added (noteFilesAdded(),
// several notes make one pass), and every few minutes for the covers that lists bring in. A
// file that starts playing while a pass runs is safe too: the pass asks again right before each
// removal.
//
// "Clear cache": measure() tells the sizes; clear() removes every cached file but those the
// queue needs, and tells what it freed and what is left.
//
// Threads: main thread only, except the static pass functions (any thread). Completions run on
// the main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmor {

class Item;
class Timer;

class CacheBudget {
  public:
    static constexpr int64_t kDefaultAudioLimitBytes = 2LL * 1024 * 1024 * 1024;
    static constexpr int64_t kDefaultCoverLimitBytes = 200LL * 1024 * 1024;
    static constexpr double kCoalesceSeconds = 1;
    static constexpr double kRecheckSeconds = 300;
    static inline const QString kAudioLimitKey = QStringLiteral("audioCacheLimitBytes");
    static inline const QString kCoverLimitKey = QStringLiteral("coverCacheLimitBytes");

    struct Limits {
        int64_t audioBytes = kDefaultAudioLimitBytes;
        int64_t coverBytes = kDefaultCoverLimitBytes;
    };
    struct Folders {
        QStringList audio;  // the tracks folder
        QStringList covers; // the images and thumbnails folders
        static Folders inCaches(const QString &cachesDirectory);
    };
    struct Sizes {
        int64_t audioBytes = 0;
        int64_t coverBytes = 0;
        int64_t files = 0;
    };
    // The stems (file names less their extension) whose files stay: an item's files are
    // "<stem>.mp3" and "<stem>.png" in the three folders.
    using KeepSet = std::unordered_set<std::string>;
    using KeepList = std::function<KeepSet()>;

    // The limits the settings store holds now; a missing, zero or negative value is the default.
    static Limits limitsFromSettings();
    // The stem of an item's cached files, as KeepSet holds them.
    static std::string stemOf(const Item &item);

    // keep is asked on the main thread, before each pass.
    explicit CacheBudget(KeepList keep);
    ~CacheBudget();
    CacheBudget(const CacheBudget &) = delete;
    CacheBudget &operator=(const CacheBudget &) = delete;

    // Starts keeping the caches of the profile within their limits.
    void start();
    bool isStarted() const { return m_isStarted; }
    void noteFilesAdded();
    // The item's files were just used for playing: they are the newest now, and no pass removes
    // them from this moment on.
    void markPlayed(const Item &item);

    void measure(std::function<void(Sizes)> done);
    void clear(std::function<void(Sizes freed, Sizes left)> done);
    // Runs a pass now (off the main thread) and calls done when it is over. For tests.
    void evictNow(std::function<void()> done);

    struct Pass {
        int64_t bytesBefore = 0;
        int64_t bytesAfter = 0;
        int64_t filesRemoved = 0;
    };
    // One pass over folders that count together: if their files exceed limitBytes, removes the
    // oldest ones not kept until they do not. isKept gets a file's stem. Any thread.
    static Pass evictFolders(const QStringList &folders, int64_t limitBytes,
                             const std::function<bool(const std::string &stem)> &isKept);
    // Removes every cached file of these folders whose stem is not kept. Any thread.
    static Pass clearFolders(const QStringList &folders,
                             const std::function<bool(const std::string &stem)> &isKept);
    static bool isTemporaryFileName(const std::string &name);

  private:
    // What a pass must not remove: the queue's files asked for when it started, and what
    // started playing since (the main thread adds to it while a pass runs).
    struct Guard {
        std::mutex mutex; // guards both sets
        KeepSet queued;
        KeepSet playedSince;
        bool isKept(const std::string &stem);
    };

    void scheduleSoon();
    void runPass();
    std::shared_ptr<Guard> newGuard();
    void dropGuard(const std::shared_ptr<Guard> &guard);

    KeepList m_keep;
    bool m_isStarted = false;
    bool m_isPassRunning = false;                    // one pass at a time
    bool m_isPassWanted = false;                     // files were added while a pass ran
    std::vector<std::function<void()>> m_whenPassed; // evictNow() callers waiting for the next pass
    std::shared_ptr<Timer> m_soonTimer;
    std::shared_ptr<Timer> m_recheckTimer;
    std::vector<std::shared_ptr<Guard>> m_guards; // of the passes and clears under way
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmor
