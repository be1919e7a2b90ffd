// CoverStore: the list rows' cover thumbnails, one per cover address. Many items share one
// address (the tracks of one album), so each address has one file in the thumbnails cache and
// at most one transfer at a time, and its decoded image is kept once, in a bounded memory cache,
// not in each item.
//
// Screens say which addresses they want now, in the order they want them (the rows in view
// first, then a screen ahead): want() replaces what that screen wanted before, and an address
// nobody wants any more is dropped before its turn comes. A few reads or transfers run at once,
// on the network lane; the rest wait. Each cover that arrives is announced with coverArrived()
// on the main thread, after the memory cache holds it.
//
// Files: "thumbnails/<40 hex digits>.png", the SHA-1 of the address; complete and decodable once
// they bear that name (ItemCacheFiles.h).
//
// Threads: shared(), want(), fetch() and the signal on the main thread; cachedImage() and
// filePathFor() from any thread.
#pragma once

#include "model/ImageCache.h"
#include "platform/Url.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace velmor {

class CoverStore : public QObject {
    Q_OBJECT

  public:
    static constexpr int kDefaultMemoryMegabytes = 24;
    static constexpr int kMaxRunning = 4;

    // The process's store; its memory limit is the setting "coverCacheMegabytes" (MiB of
    // decoded images, kDefaultMemoryMegabytes when absent or not positive).
    static CoverStore &shared();

    // The decoded covers in memory, by address text; the shared store's, readable from any
    // thread before the store is made.
    static ImageCache &memoryCache();

    std::optional<QImage> cachedImage(const Url &address) const;
    static QString filePathFor(const Url &address);

    // The addresses `owner` wants now, first first (an owner withdraws with an empty list before
    // it goes). Those already in memory are left out; those
    // it wanted before and wants no more are dropped unless someone else wants them or they are
    // under way. An empty list withdraws everything the owner asked for.
    void want(const QObject *owner, const std::vector<Url> &addresses);
    // One cover for one caller, outside any screen's list: done runs on the main thread with the
    // image (a null one when none came) while context lives; at once when it is in memory.
    void fetch(const Url &address, QObject *context, std::function<void(const QImage &)> done);

    // What the store did, for benchmarks and tests.
    int transfersMade() const { return m_transfersMade; }
    int waitingCount() const { return int(m_waiting.size()); }
    int runningCount() const { return m_running; }
    const ImageCache &memory() const { return m_memory; }

  signals:
    // Main thread: the cover of this address is in memory now (or none came: null image).
    void coverArrived(const QString &address, const QImage &image);

  private:
    struct Entry {
        std::optional<Url> address; // always set; optional as Url has no empty value
        std::vector<const QObject *> owners;
        std::vector<std::pair<QPointer<QObject>, std::function<void(const QImage &)>>> callers;
        bool running = false;
    };

    Entry &entryFor(const Url &address);
    void enqueueFront(const QString &key);
    void startWaiting();
    void run(const QString &key, const Url &address);
    void finished(const QString &key, const std::optional<QImage> &image, bool transferred);
    bool isWanted(const Entry &entry) const;

    CoverStore();

    ImageCache &m_memory;
    QHash<QString, Entry> m_entries; // asked for and not yet arrived
    std::deque<QString> m_waiting;   // keys of entries not started, first first
    QHash<const QObject *, std::vector<QString>> m_wantedBy;
    int m_running = 0;
    int m_transfersMade = 0;
};

} // namespace velmor
