// CacheJanitor: removes what transfers killed half way left in the cache folders. A download
// writes to a temporary file beside its final name and renames it into place when complete; a
// process killed before that leaves the temporary file for good. At start, the temporary files
// of the three cache folders older than an hour are removed, on a worker (a transfer of this
// run is younger than that, and is never touched). So are those a killed client left beside
// its queue and play-report files in the profile.
//
// Threads: start() from any thread; the work runs on a worker. The static function runs on the
// calling thread.
#pragma once

#include <QStringList>

#include <cstdint>
#include <functional>

namespace velmor {

class CacheJanitor {
  public:
    static constexpr int64_t kStaleAfterSeconds = 3600;

    // Cleans the profile's cache folders in the background; done (if given) runs on the main
    // thread with the number of files removed.
    static void start(std::function<void(int removed)> done = {});
    // Removes the temporary files of these folders last changed more than staleAfterSeconds
    // ago; gives how many went.
    static int removeStaleTemporaryFiles(const QStringList &folders,
                                         int64_t staleAfterSeconds = kStaleAfterSeconds);
    // The same for the temporary files an atomic write of finalPath leaves (".<name>.<random>.part"
    // beside it); other files of its folder are never touched.
    static int removeStaleTemporaryFilesOf(const QString &finalPath,
                                           int64_t staleAfterSeconds = kStaleAfterSeconds);
};

} // namespace velmor
