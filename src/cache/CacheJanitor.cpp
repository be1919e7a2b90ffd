/*
 * Sweeps leftover temporary files out of the cache folders and from beside two state files, in one
 * background operation. The paths are worked out before the operation is queued and captured by
 * value. Both sweeps ask for a temporary name and a modification time before a cutoff, and their
 * counts add up to the number handed to done.
 */
#include "cache/CacheJanitor.h"

#include "cache/CacheBudget.h"
#include "platform/Files.h"
#include "platform/FolderListing.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "playback/PlayReportOutbox.h"
#include "playback/QueueArchive.h"

#include <QFileInfo>

namespace velmor {

void CacheJanitor::start(std::function<void(int removed)> done) {
    const CacheBudget::Folders folders = CacheBudget::Folders::inCaches(Files::cachesDirectory());
    const QStringList stateFiles = {QueueArchive::defaultPath(), PlayReportOutbox::defaultPath()};
    OperationQueue().addOperation([folders, stateFiles, done = std::move(done)] {
        int removed = removeStaleTemporaryFiles(folders.audio + folders.covers);
        for (const QString &path : stateFiles)
            removed += removeStaleTemporaryFilesOf(path);
        if (removed > 0)
            qCInfo(lcVelmor,
                   "removed %d temporary files that interrupted downloads left in the cache",
                   removed);
        // done is optional; a given one is copied into the inner closure, because the worker's
        // closure may be gone before the main thread gets to it.
        if (done)
            runOnMain([done, removed] { done(removed); });
    });
}

int CacheJanitor::removeStaleTemporaryFiles(const QStringList &folders, int64_t staleAfterSeconds) {
    // Entry times are in nanoseconds: the default 3600 s becomes 3,600,000,000,000 ns. The
    // comparison is strict, so a file changed exactly at the cutoff stays.
    const int64_t before = FolderListing::nowNs() - staleAfterSeconds * 1000000000LL;
    // Removal is the last operand of the condition below, so a file that could not be removed is
    // not counted.
    int removed = 0;
    for (const QString &folder : folders)
        for (const FolderEntry &entry : FolderListing::regularFiles(folder))
            if (CacheBudget::isTemporaryFileName(entry.name) && entry.modifiedNs < before &&
                FolderListing::remove(folder, entry.name))
                ++removed;
    return removed;
}

int CacheJanitor::removeStaleTemporaryFilesOf(const QString &finalPath, int64_t staleAfterSeconds) {
    const QFileInfo info(finalPath);
    // For a final name "queue.json" the prefix is ".queue.json.", so ".queue.json.x1.part" passes
    // the prefix test and ".other.json.x1.part" does not.
    const std::string prefix = "." + QFile::encodeName(info.fileName()).toStdString() + ".";
    const int64_t before = FolderListing::nowNs() - staleAfterSeconds * 1000000000LL;
    int removed = 0;
    for (const FolderEntry &entry : FolderListing::regularFiles(info.absolutePath()))
        if (entry.name.rfind(prefix, 0) == 0 && CacheBudget::isTemporaryFileName(entry.name) &&
            entry.modifiedNs < before && FolderListing::remove(info.absolutePath(), entry.name))
            ++removed;
    return removed;
}

} // namespace velmor
