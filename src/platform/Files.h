#pragma once

// The file operations the client needs of its caches: where they are, joining paths, making
// directories, testing for files and writing files atomically.
//
// Threads: all functions from any thread.
#include <QByteArray>
#include <QString>

namespace velmor {

class Url;

class Files {
  public:
    // The client's caches directory: the user's (XDG cache dir) or the profile's.
    static QString cachesDirectory();
    // "a/b" + "c" and "a/b/" + "/c" both give "a/b/c"; an empty path gives the component.
    static QString appendingPathComponent(const QString &path, const QString &component);
    // Makes the directory and any missing parents. The answer is whether it exists afterwards;
    // callers that treat a failure as harmless may ignore it.
    static bool createDirectory(const QString &path);
    // True for a file or directory at path (a dangling link counts as nothing).
    static bool fileExists(const QString &path);
    // Writes bytes so that a file of that name is always complete: the old one or the new one.
    static bool writeAtomically(const QString &path, const QByteArray &bytes);
    // The same for a file URL; any other URL is refused.
    static bool writeAtomically(const Url &fileUrl, const QByteArray &bytes);
};

} // namespace velmor
