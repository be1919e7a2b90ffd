#pragma once

// Where the client keeps its state: settings, caches and the token file.
//
// By default these are the user's own locations (XDG config, cache and data directories of the
// application). A profile directory, chosen once at start-up (`--profile DIR`), replaces all of
// them, so that a demo or a test run never touches the user's own state:
//   DIR/settings.ini, DIR/cache, DIR/private/token, and a keyring entry named after DIR.
//
// Threads: setDirectory() on the main thread at start-up, before any other thread reads a
// location; the readers from any thread.
#include <QString>

#include <optional>

namespace velmor {

class Profile {
  public:
    static void setDirectory(const QString &directory);
    static std::optional<QString> directory();

    // The profile's folder, or the user's own data folder of the application.
    static QString rootDirectory();
    static QString settingsFilePath();
    static QString cachesDirectory();
    // The folder of the token file; made only readable by the user when the file is written.
    static QString privateDirectory();
    // The account name of the token's keyring entry: one per profile.
    static QString keyringKey();
    // The service name under which the keyring keeps the client's entries.
    static QString keyringService();
};

} // namespace velmor
