/*
 * Joins paths, makes and tests for files and directories, and writes whole files through
 * AtomicFile. An empty path is answered with false before QDir or QFileInfo is asked.
 */
#include "platform/Files.h"

#include "platform/AtomicFile.h"
#include "platform/Profile.h"
#include "platform/Url.h"

#include <QDir>
#include <QFileInfo>

namespace velmor {

QString Files::cachesDirectory() {
    return Profile::cachesDirectory();
}

QString Files::appendingPathComponent(const QString &path, const QString &component) {
    // The component is returned as it is, leading slashes included.
    if (path.isEmpty())
        return component;
    QString base = path;
    // Stops at one character so that the root stays: "/" and "x" give "/x".
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    qsizetype skip = 0;
    while (skip < component.size() && component[skip] == QLatin1Char('/'))
        ++skip;
    const QString tail = component.mid(skip);
    if (tail.isEmpty())
        return base;
    return base.endsWith(QLatin1Char('/')) ? base + tail : base + QLatin1Char('/') + tail;
}

bool Files::createDirectory(const QString &path) {
    return !path.isEmpty() && QDir().mkpath(path);
}

bool Files::fileExists(const QString &path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool Files::writeAtomically(const QString &path, const QByteArray &bytes) {
    AtomicFile file(path);
    // The first step that fails ends the chain, and the destructor of file then removes any
    // temporary file left.
    return file.open() && file.write(bytes) && file.commit();
}

bool Files::writeAtomically(const Url &fileUrl, const QByteArray &bytes) {
    if (!fileUrl.isFileUrl())
        return false;
    return writeAtomically(fileUrl.toLocalFile(), bytes);
}

} // namespace velmor
