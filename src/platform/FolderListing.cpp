/*
 * Lists the regular files directly inside a folder, removes or touches single files, and gives the
 * current time in nanoseconds, the unit used for the listed modification times. A folder that
 * cannot be opened gives an empty list, just as one without files does.
 */
#include "platform/FolderListing.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

std::vector<FolderEntry> FolderListing::regularFiles(const QString &folder) {
    std::vector<FolderEntry> entries;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return entries;
    // This descriptor belongs to dir and is closed by closedir(), so it must not be closed
    // separately.
    const int fd = ::dirfd(dir);
    while (dirent *entry = ::readdir(dir)) {
        // The type from readdir saves a stat for what is plainly no file; some file systems
        // leave it unknown, and those entries are looked at below.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat info {};
        // Looks at a link itself, not its target, so links are left out. An entry removed since
        // readdir() returned it fails here and is skipped.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        entries.push_back(
            {entry->d_name, static_cast<int64_t>(info.st_size),
             static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
    }
    ::closedir(dir);
    return entries;
}

bool FolderListing::remove(const QString &folder, const std::string &name) {
    const QByteArray path = QFile::encodeName(folder) + '/' + QByteArray::fromStdString(name);
    return ::unlink(path.constData()) == 0;
}

bool FolderListing::touch(const QString &path) {
    // Null times set both the access and the modification time to now; a missing file is not
    // created.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) == 0;
}

int64_t FolderListing::nowNs() {
    // The wall clock, counted from the same epoch as file times, so the two can be compared; it
    // can jump when the system time is set.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace velmor
