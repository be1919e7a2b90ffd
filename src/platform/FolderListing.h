#pragma once

// The regular files of one folder with their sizes and modification times, read straight from
// the directory (one readdir and one stat per entry, no Qt objects per file): the cache folders
// hold tens of thousands of files and are walked off the main thread in a few milliseconds.
//
// Threads: pure functions; any thread.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct FolderEntry {
    std::string name; // the file's name in the folder, as the file system has it
    int64_t sizeBytes = 0;
    int64_t modifiedNs = 0; // nanoseconds since the epoch
};

class FolderListing {
  public:
    // The regular files directly in folder (links, folders and the like are left out). A folder
    // that is missing or cannot be read gives nothing.
    static std::vector<FolderEntry> regularFiles(const QString &folder);
    // Removes one file of the folder; false when it was not there or could not be removed.
    static bool remove(const QString &folder, const std::string &name);
    // Sets a file's modification time to now; false when there is no such file.
    static bool touch(const QString &path);
    // Now, in the clock of FolderEntry::modifiedNs.
    static int64_t nowNs();
};

} // namespace velmor
