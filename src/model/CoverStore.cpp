/*
 * Turns requests for covers into at most kMaxRunning worker jobs, each reading a cached file or
 * transferring it. want() and fetch() record who asked in an entry per address and put its key in
 * the waiting queue; startWaiting() moves keys from there to run(), whose worker posts the image
 * back to finished(). That stores the image, answers the callers, emits the signal and starts the
 * next job. The entries, the queue and the counters have no lock because only the main thread
 * touches them.
 */
#include "model/CoverStore.h"

#include "model/ItemCacheFiles.h"
#include "platform/Files.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>

namespace velmor {

// Never destroyed: workers may still read it while the process exits.
ImageCache &CoverStore::memoryCache() {
    static ImageCache *cache =
        new ImageCache(ImageCache::Limit::Bytes, qint64(kDefaultMemoryMegabytes) << 20);
    return *cache;
}

// Lives for the process, like the list screens' covers it serves; made on the main thread.
CoverStore &CoverStore::shared() {
    static CoverStore *store = new CoverStore;
    return *store;
}

CoverStore::CoverStore() : m_memory(memoryCache()) {
    // The shift turns MiB into bytes: 24 << 20 is 25,165,824. Zero, a negative number or a missing
    // setting keeps the default limit.
    const qint64 megabytes =
        UserDefaults::standard().integerForKey(QStringLiteral("coverCacheMegabytes"));
    if (megabytes > 0)
        m_memory.setAmount(megabytes << 20);
}

std::optional<QImage> CoverStore::cachedImage(const Url &address) const {
    return m_memory.image(address.toString());
}

QString CoverStore::filePathFor(const Url &address) {
    const QByteArray digest =
        QCryptographicHash::hash(address.toString().toUtf8(), QCryptographicHash::Sha1).toHex();
    return Files::appendingPathComponent(
        Files::appendingPathComponent(Files::cachesDirectory(), QStringLiteral("thumbnails")),
        QString::fromLatin1(digest) + QStringLiteral(".png"));
}

// The reference points into the hash, so use it before anything else is inserted or removed.
CoverStore::Entry &CoverStore::entryFor(const Url &address) {
    const QString key = address.toString();
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        found = m_entries.insert(key, Entry{address, {}, {}, false});
    return *found;
}

// Owners are plain pointers and count until they withdraw through want(); a fetch() caller counts
// only while its context lives.
bool CoverStore::isWanted(const Entry &entry) const {
    return !entry.owners.empty() ||
           std::any_of(entry.callers.begin(), entry.callers.end(),
                       [](const auto &caller) { return !caller.first.isNull(); });
}

// Removing the key first keeps it in the queue at most once, so asking again moves it forward.
// want() pushes its list backwards: for A, B, C it pushes C, B, A, which leaves A, B, C at the
// front.
void CoverStore::enqueueFront(const QString &key) {
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), key), m_waiting.end());
    m_waiting.push_front(key);
}

void CoverStore::want(const QObject *owner, const std::vector<Url> &addresses) {
    std::vector<QString> keys;
    keys.reserve(addresses.size());
    for (const Url &address : addresses) {
        const QString key = address.toString();
        // The lookup also marks the cover as recently used, so covers still wanted are evicted
        // later than forgotten ones.
        if (m_memory.image(key))
            continue;
        keys.push_back(key);
        Entry &entry = entryFor(address);
        if (std::find(entry.owners.begin(), entry.owners.end(), owner) == entry.owners.end())
            entry.owners.push_back(owner);
    }
    // What the owner no longer wants goes unless another wants it or it is under way.
    const std::vector<QString> before = m_wantedBy.take(owner);
    for (const QString &key : before) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        auto found = m_entries.find(key);
        // The entry is gone when the cover arrived, or failed to, since the last call; finished()
        // does not tidy m_wantedBy.
        if (found == m_entries.end())
            continue;
        auto &owners = found->owners;
        owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
        // A running entry stays even with no owner left: finished() still has to take it, and a
        // new request can join it meanwhile.
        if (!found->running && !isWanted(*found)) {
            m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), key), m_waiting.end());
            m_entries.erase(found);
        }
    }
    // The owner's first address ends up first in the queue.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        if (!m_entries.value(*key).running)
            enqueueFront(*key);
    if (!keys.empty())
        m_wantedBy.insert(owner, keys);
    startWaiting();
}

void CoverStore::fetch(const Url &address, QObject *context,
                       std::function<void(const QImage &)> done) {
    if (std::optional<QImage> image = m_memory.image(address.toString())) {
        if (done)
            done(*image);
        return;
    }
    // Joining an existing entry is what prevents a second transfer of the same address. One not
    // yet running jumps ahead of all the waiting rows.
    Entry &entry = entryFor(address);
    entry.callers.emplace_back(context, std::move(done));
    if (!entry.running)
        enqueueFront(address.toString());
    startWaiting();
}

void CoverStore::startWaiting() {
    while (m_running < kMaxRunning && !m_waiting.empty()) {
        const QString key = m_waiting.front();
        m_waiting.pop_front();
        auto found = m_entries.find(key);
        if (found == m_entries.end() || found->running)
            continue;
        // Catches entries whose fetch() contexts died while they waited; they take no slot and
        // their callbacks are dropped.
        if (!isWanted(*found)) {
            m_entries.erase(found);
            continue;
        }
        found->running = true;
        ++m_running;
        run(key, *found->address);
    }
}

// On a worker of the network lane: the file when it is there, else one transfer into it. The
// result goes back without waiting for the main thread.
void CoverStore::run(const QString &key, const Url &address) {
    // The worker only carries this pointer along; it is tested and used on the main thread.
    QPointer<CoverStore> self(this);
    OperationQueue(Lane::Network).addOperation([self, key, address] {
        const QString path = filePathFor(address);
        std::optional<QImage> image;
        bool transferred = false;
        // A file that exists but does not decode leaves the image empty, so the cover is
        // transferred again.
        if (QFileInfo::exists(path))
            image = imageFromFile(path);
        if (!image) {
            transferred = true;
            image = fetchImageInto(address, path);
        }
        // Converted here so that the main thread need not do it when painting; this is a format
        // QPainter draws quickly.
        if (image && image->format() != QImage::Format_ARGB32_Premultiplied)
            image = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        runOnMain([self, key, image, transferred] {
            if (self)
                self->finished(key, image, transferred);
        });
    });
}

void CoverStore::finished(const QString &key, const std::optional<QImage> &image,
                          bool transferred) {
    // The slot is freed before any callback, so a want() or fetch() made from one can start a job
    // at once.
    --m_running;
    if (transferred)
        ++m_transfersMade;
    if (image)
        m_memory.insert(key, *image);
    // Taken out of the hash before the callbacks, which may add or remove entries themselves. A
    // failure is not remembered: asking again makes a new entry and tries again.
    Entry entry = m_entries.take(key);
    for (auto &[context, done] : entry.callers)
        if (context && done)
            done(image.value_or(QImage()));
    emit coverArrived(key, image.value_or(QImage()));
    startWaiting();
}

} // namespace velmor
