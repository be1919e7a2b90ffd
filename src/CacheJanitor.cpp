/*
 * Clears what interrupted downloads left in the audio and cover cache folders. start queues the
 * scan as an operation, and the optional callback gets the count on the main thread.
 */
#include "CacheJanitor.h"

#include "CacheBudget.h"
#include "Files.h"
#include "FolderListing.h"
#include "Log.h"
#include "MainThread.h"
#include "OperationQueue.h"

namespace velmor {

void CacheJanitor::start(std::function<void(int removed)> done) {
    const CacheBudget::Folders folders = CacheBudget::Folders::inCaches(Files::cachesDirectory());
    OperationQueue().addOperation([folders, done = std::move(done)] {
        const int removed = removeStaleTemporaryFiles(folders.audio + folders.covers);
        if (removed > 0)
            qCInfo(lcVelmor, "removed %d temporary files that interrupted downloads left in the cache", removed);
        if (done)
            runOnMain([done, removed] { done(removed); });
    });
}

// A file goes only if its name is a temporary one and it was last modified before the cutoff,
// which spares a transfer still being written. With 60 seconds the cutoff lies 60000000000 ns
// back. A failed removal is not counted.
int CacheJanitor::removeStaleTemporaryFiles(const QStringList &folders, int64_t staleAfterSeconds) {
    const int64_t before = FolderListing::nowNs() - staleAfterSeconds * 1000000000LL;
    int removed = 0;
    for (const QString &folder : folders)
        for (const FolderEntry &entry : FolderListing::regularFiles(folder))
            if (CacheBudget::isTemporaryFileName(entry.name) && entry.modifiedNs < before &&
                FolderListing::remove(folder, entry.name))
                ++removed;
    return removed;
}

} // namespace velmor
