/*
 * Holds the audio and cover caches to a byte limit each by removing the files modified longest
 * ago. A pass first takes a guard, the limits and the folders, then lists and deletes on an
 * operation queue, and returns to the main thread to drop the guard, call those waiting and see to
 * what was asked meanwhile. The guard, under its mutex, tells the worker which stems to spare,
 * even ones played after the work began. The m_alive flag outlives the object, so late closures
 * can tell that it is gone.
 */
#include "cache/CacheBudget.h"

#include "model/Item.h"
#include "model/ItemFileName.h"
#include "platform/Files.h"
#include "platform/FolderListing.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"

#include <QFile>

#include <algorithm>

namespace velmor {

namespace {

// Cuts at the last dot only: "a.b.mp3" gives "a.b", and a name without a dot comes back whole. The
// keep sets are searched for this result, so it must be spelled as stemOf() spells it.
std::string stemOfFileName(const std::string &name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

struct CachedFile {
    int folder;
    FolderEntry entry;
};

// The cached files of the folders, temporary files left out, and their total size.
std::vector<CachedFile> cachedFiles(const QStringList &folders, int64_t &totalBytes) {
    std::vector<CachedFile> files;
    totalBytes = 0;
    for (int i = 0; i < folders.size(); ++i) {
        for (FolderEntry &entry : FolderListing::regularFiles(folders[i])) {
            // Files still being written are skipped here, so they are neither deleted nor counted
            // in the total.
            if (CacheBudget::isTemporaryFileName(entry.name))
                continue;
            totalBytes += entry.sizeBytes;
            files.push_back({i, std::move(entry)});
        }
    }
    return files;
}

// Zero and negative values give the fallback, so a stored 0 does not mean "no limit".
int64_t limitFromSettings(const QString &key, int64_t fallback) {
    const int64_t value = UserDefaults::standard().integerForKey(key);
    return value > 0 ? value : fallback;
}

void logPass(const char *what, const CacheBudget::Pass &pass) {
    if (pass.filesRemoved > 0)
        qCInfo(lcVelmor, "%s cache: %lld files removed, %lld of %lld bytes left", what,
               static_cast<long long>(pass.filesRemoved), static_cast<long long>(pass.bytesAfter),
               static_cast<long long>(pass.bytesBefore));
}

} // namespace

CacheBudget::Folders CacheBudget::Folders::inCaches(const QString &caches) {
    Folders folders;
    folders.audio = {Files::appendingPathComponent(caches, QStringLiteral("tracks"))};
    folders.covers = {Files::appendingPathComponent(caches, QStringLiteral("images")),
                      Files::appendingPathComponent(caches, QStringLiteral("thumbnails"))};
    return folders;
}

CacheBudget::Limits CacheBudget::limitsFromSettings() {
    return {limitFromSettings(kAudioLimitKey, kDefaultAudioLimitBytes),
            limitFromSettings(kCoverLimitKey, kDefaultCoverLimitBytes)};
}

// Encoded as the file system spells names, to match directory entries; an item without an id gives
// an empty string.
std::string CacheBudget::stemOf(const Item &item) {
    std::optional<QString> id = item.itemId();
    return id ? QFile::encodeName(fileNameForItemId(*id)).toStdString() : std::string();
}

bool CacheBudget::isTemporaryFileName(const std::string &name) {
    // Atomic writes go to a hidden ".<name>.<random>.part" beside the file; cover downloads to
    // "<name>.<random>.download".
    auto endsWith = [&](const char *suffix) {
        const size_t n = std::char_traits<char>::length(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    // ".song.ab1.part" is temporary but "song.part" is not, for want of the leading dot;
    // "cover.ab1.download" needs none.
    return (!name.empty() && name[0] == '.' && endsWith(".part")) || endsWith(".download");
}

// With a limit of 100 and files of 60, 50 and 30 bytes, oldest first, the total of 140 drops to 80
// after one removal and the loop stops. Were the 60 kept, removing the 50 would leave 90. If too
// much is kept, the pass ends above the limit.
CacheBudget::Pass
CacheBudget::evictFolders(const QStringList &folders, int64_t limitBytes,
                          const std::function<bool(const std::string &)> &isKept) {
    Pass pass;
    std::vector<CachedFile> files = cachedFiles(folders, pass.bytesBefore);
    pass.bytesAfter = pass.bytesBefore;
    if (pass.bytesBefore <= limitBytes)
        return pass;
    // Oldest first; the name breaks ties so that a pass is the same whatever the folder order.
    std::sort(files.begin(), files.end(), [](const CachedFile &a, const CachedFile &b) {
        if (a.entry.modifiedNs != b.entry.modifiedNs)
            return a.entry.modifiedNs < b.entry.modifiedNs;
        return a.entry.name < b.entry.name;
    });
    for (const CachedFile &file : files) {
        if (pass.bytesAfter <= limitBytes)
            break;
        if (isKept(stemOfFileName(file.entry.name)))
            continue;
        // A failed removal leaves the total as it was, so the loop goes on to newer files.
        if (FolderListing::remove(folders[file.folder], file.entry.name)) {
            pass.bytesAfter -= file.entry.sizeBytes;
            ++pass.filesRemoved;
        }
    }
    return pass;
}

CacheBudget::Pass
CacheBudget::clearFolders(const QStringList &folders,
                          const std::function<bool(const std::string &)> &isKept) {
    Pass pass;
    std::vector<CachedFile> files = cachedFiles(folders, pass.bytesBefore);
    pass.bytesAfter = pass.bytesBefore;
    for (const CachedFile &file : files) {
        if (isKept(stemOfFileName(file.entry.name)))
            continue;
        if (FolderListing::remove(folders[file.folder], file.entry.name)) {
            pass.bytesAfter -= file.entry.sizeBytes;
            ++pass.filesRemoved;
        }
    }
    return pass;
}

bool CacheBudget::Guard::isKept(const std::string &stem) {
    std::lock_guard lock(mutex);
    return queued.count(stem) || playedSince.count(stem);
}

CacheBudget::CacheBudget(KeepList keep) : m_keep(std::move(keep)) {}

// Work already queued is not called back; its main-thread part must find the flag false and leave
// the object alone.
CacheBudget::~CacheBudget() {
    *m_alive = false;
    if (m_soonTimer)
        m_soonTimer->invalidate();
    if (m_recheckTimer)
        m_recheckTimer->invalidate();
}

// A second call does nothing. The repeating check goes through scheduleSoon() so that it joins a
// pass already running or due.
void CacheBudget::start() {
    if (m_isStarted)
        return;
    m_isStarted = true;
    runPass();
    auto alive = m_alive;
    m_recheckTimer = Timer::scheduledTimer(
        kRecheckSeconds,
        [this, alive] {
            if (*alive)
                scheduleSoon();
        },
        true);
}

void CacheBudget::noteFilesAdded() {
    if (m_isStarted)
        scheduleSoon();
}

void CacheBudget::scheduleSoon() {
    // The running pass may have listed the folders before the new files came, so the wish is kept
    // and the end of that pass schedules another.
    if (m_isPassRunning) {
        m_isPassWanted = true;
        return;
    }
    // A pending timer is not pushed back: many notes share one pass, and a steady stream of them
    // cannot put it off forever.
    if (m_soonTimer && m_soonTimer->isValid())
        return;
    auto alive = m_alive;
    m_soonTimer = Timer::scheduledTimer(
        kCoalesceSeconds,
        [this, alive] {
            if (*alive)
                runPass();
        },
        false);
}

void CacheBudget::evictNow(std::function<void()> done) {
    m_whenPassed.push_back(std::move(done));
    if (m_isPassRunning)
        return; // the next pass starts when this one ends, and calls done
    runPass();
}

// The keep list is asked here, before the work is queued, not by the worker; without a keep
// function the set is empty. Several guards can exist at once, since clear() makes one even while
// a pass runs.
std::shared_ptr<CacheBudget::Guard> CacheBudget::newGuard() {
    auto guard = std::make_shared<Guard>();
    guard->queued = m_keep ? m_keep() : KeepSet();
    m_guards.push_back(guard);
    return guard;
}

void CacheBudget::dropGuard(const std::shared_ptr<Guard> &guard) {
    std::erase(m_guards, guard);
}

void CacheBudget::runPass() {
    if (m_soonTimer)
        m_soonTimer->invalidate();
    m_isPassRunning = true;
    m_isPassWanted = false;
    // Emptying the member makes callbacks added from now on wait for the next pass, whose listing
    // comes after their request.
    std::vector<std::function<void()>> whenPassed = std::exchange(m_whenPassed, {});
    std::shared_ptr<Guard> guard = newGuard();
    const Limits limits = limitsFromSettings();
    const Folders folders = Folders::inCaches(Files::cachesDirectory());
    auto alive = m_alive;
    OperationQueue().addOperation(
        [this, alive, guard, limits, folders, whenPassed = std::move(whenPassed)] {
            auto isKept = [&](const std::string &stem) { return guard->isKept(stem); };
            logPass("audio", evictFolders(folders.audio, limits.audioBytes, isKept));
            logPass("cover", evictFolders(folders.covers, limits.coverBytes, isKept));
            runOnMain([this, alive, guard, whenPassed] {
                if (!*alive)
                    return;
                dropGuard(guard);
                m_isPassRunning = false;
                for (const auto &done : whenPassed)
                    if (done)
                        done();
                // A waiting evictNow() gets its pass at once, while newly noted files wait out the
                // short delay.
                if (!m_whenPassed.empty())
                    runPass();
                else if (m_isPassWanted)
                    scheduleSoon();
            });
        });
}

// The touch makes the files the newest, so later passes take them last. Work under way may already
// have listed the old times, which is why the stem also goes into each live guard.
void CacheBudget::markPlayed(const Item &item) {
    for (const std::optional<QString> &path :
         {item.trackPath(), item.imagePath(), item.thumbnailPath()})
        if (path)
            FolderListing::touch(*path);
    const std::string stem = stemOf(item);
    for (const auto &guard : m_guards) {
        std::lock_guard lock(guard->mutex);
        guard->playedSince.insert(stem);
    }
}

void CacheBudget::measure(std::function<void(Sizes)> done) {
    const Folders folders = Folders::inCaches(Files::cachesDirectory());
    auto alive = m_alive;
    OperationQueue().addOperation([alive, folders, done = std::move(done)] {
        Sizes sizes;
        std::vector<CachedFile> audio = cachedFiles(folders.audio, sizes.audioBytes);
        std::vector<CachedFile> covers = cachedFiles(folders.covers, sizes.coverBytes);
        sizes.files = static_cast<int64_t>(audio.size() + covers.size());
        runOnMain([alive, sizes, done] {
            if (*alive && done)
                done(sizes);
        });
    });
}

// Kept files survive, so the bytes left can be above zero. The freed bytes count only files whose
// removal succeeded; left.files is set to 0 and carries no count.
void CacheBudget::clear(std::function<void(Sizes freed, Sizes left)> done) {
    std::shared_ptr<Guard> guard = newGuard();
    const Folders folders = Folders::inCaches(Files::cachesDirectory());
    auto alive = m_alive;
    OperationQueue().addOperation([this, alive, guard, folders, done = std::move(done)] {
        auto isKept = [&](const std::string &stem) { return guard->isKept(stem); };
        const Pass audio = clearFolders(folders.audio, isKept);
        const Pass covers = clearFolders(folders.covers, isKept);
        Sizes freed{audio.bytesBefore - audio.bytesAfter, covers.bytesBefore - covers.bytesAfter,
                    audio.filesRemoved + covers.filesRemoved};
        Sizes left{audio.bytesAfter, covers.bytesAfter, 0};
        qCInfo(lcVelmor, "cache cleared: %lld files, %lld bytes freed",
               static_cast<long long>(freed.files),
               static_cast<long long>(freed.audioBytes + freed.coverBytes));
        runOnMain([this, alive, guard, freed, left, done] {
            if (!*alive)
                return;
            dropGuard(guard);
            if (done)
                done(freed, left);
        });
    });
}

} // namespace velmor
