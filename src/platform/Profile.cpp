/*
 * Derives each storage path and the keyring account from one optional directory, falling back to
 * Qt's standard locations. The readers go through directory(), which copies the value under the
 * lock, so each builds its result from one consistent snapshot.
 */
#include "platform/Profile.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace velmor {

namespace {

std::mutex g_mutex;                 // guards g_directory
std::optional<QString> g_directory; // absolute, or none for the user's own locations

QString userLocation(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location);
}

} // namespace

// A relative path is resolved against the working directory at this moment, so a later change of
// that directory moves nothing. An empty one restores the user's own locations.
void Profile::setDirectory(const QString &directory) {
    std::lock_guard lock(g_mutex);
    if (directory.isEmpty())
        g_directory.reset();
    else
        g_directory = QDir::cleanPath(QDir(directory).absolutePath());
}

std::optional<QString> Profile::directory() {
    std::lock_guard lock(g_mutex);
    return g_directory;
}

QString Profile::rootDirectory() {
    const auto dir = directory();
    return dir ? *dir : userLocation(QStandardPaths::AppLocalDataLocation);
}

QString Profile::settingsFilePath() {
    const auto dir = directory();
    return (dir ? *dir : userLocation(QStandardPaths::AppConfigLocation)) +
           QStringLiteral("/settings.ini");
}

QString Profile::cachesDirectory() {
    const auto dir = directory();
    return dir ? *dir + QStringLiteral("/cache") : userLocation(QStandardPaths::CacheLocation);
}

QString Profile::privateDirectory() {
    const auto dir = directory();
    return (dir ? *dir : userLocation(QStandardPaths::AppLocalDataLocation)) +
           QStringLiteral("/private");
}

// The cleaned path is part of the key: /tmp/demo gives token:/tmp/demo, so another path to the
// same folder, say through a symbolic link, names a different entry.
QString Profile::keyringKey() {
    const auto dir = directory();
    return dir ? QStringLiteral("token:") + *dir : QStringLiteral("token");
}

QString Profile::keyringService() {
    return QStringLiteral("Velmor");
}

} // namespace velmor
