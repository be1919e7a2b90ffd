#pragma once

// The settings store: "uid", the service settings and the access token.
//
// Plain values live in an INI file (the XDG config dir, or the profile's settings.ini) and
// survive restarts; each change rewrites the file at once (see SettingsFile: never through a
// link). A damaged file is set aside with one warning and the store starts with defaults.
//
// The token is a secret and never goes to that file or to a log: it lives in the desktop's
// keyring, or, once the keyring fails in any way (no service, an error such as a missing or
// locked collection, no answer within keyringTimeoutMs), in a file only the user can read,
// with one warning for the run. The next start reads both, the keyring first; a token found in
// the file is the newer one and moves into a keyring that answers again, and the file goes.
// Removing the token (signing out) removes it from both; a keyring that fails to remove it is
// remembered in the settings file, and the next start that finds it answering removes the token
// there instead of signing in with it. The setting "tokenStore" = "file" in
// the settings file, or the environment variable VELMOR_TOKEN_STORE=file, chooses the file
// outright, for machines without a desktop; the keyring is then never asked.
//
// The screens read the token synchronously while the keyring answers asynchronously, so the
// token is read once at start-up into memory: the application calls load() and shows its first
// screen when loaded() arrives (by its event loop; nothing here spins a nested loop). Reads are
// then served from memory; setToken() changes memory at once and writes through to the store
// in the background, in order, the last value winning. tokenWritten() reports each store
// write; hasPendingTokenWrite() tells whether one is still on its way.
//
// Threads: every getter and setter from any thread. Construction, load() and destruction on the
// main thread; signals and store writes happen there too.
#include "platform/SettingsFile.h"
#include "platform/TokenStore.h"
#include <QObject>

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

class TokenStoreFile;
class TokenStoreKeyring;

class UserDefaults : public QObject {
    Q_OBJECT
  public:
    enum class TokenStoreKind { Keyring, File };

    struct Options {
        QString settingsFilePath;
        QString tokenFilePath;
        QString keyringService;
        QString keyringKey;
        // None: the settings file and the environment decide, the keyring by default.
        std::optional<TokenStoreKind> tokenStore;
        int keyringTimeoutMs = 5000; // a keyring silent this long counts as failed
    };

    // The process's store, in the profile's places (see Profile). Made on first use, which must
    // be on the main thread.
    static UserDefaults &standard();
    static Options optionsForProfile();

    explicit UserDefaults(Options options);
    ~UserDefaults() override;

    // Reads the token from its store; done (if given) and loaded() follow on the main thread.
    // Later calls after the first do nothing but call done once loaded.
    void load(std::function<void()> done = {});
    bool isLoaded() const;
    // The store in use; meaningful once loaded (a keyring that did not answer becomes File).
    TokenStoreKind tokenStoreKind() const;

    std::optional<QString> token() const;
    // A token that cannot go into a request header (a line break in it) is no token: the
    // library would refuse every request with it. Stored or set, it counts as none, with a
    // warning, so that sign-in is asked instead.
    static bool isSendableToken(const QString &token);
    void setToken(const std::optional<QString> &token);
    // True from setToken() until the store has taken the last value.
    bool hasPendingTokenWrite() const;

    // Key-value access as the screens use it. "token" goes to the token, all else to the file.
    QVariant valueForKey(const QString &key) const; // invalid QVariant when absent
    void setValue(const QVariant &value, const QString &key);
    qint64 integerForKey(const QString &key) const; // 0 when absent or not a number
    void setInteger(qint64 value, const QString &key);
    std::optional<QString> stringForKey(const QString &key) const;
    void setString(const QString &value, const QString &key);
    void removeObjectForKey(const QString &key);

  signals:
    void loaded();
    void tokenWritten(bool written);

  private:
    void readFileAndFinish(std::optional<TokenStore::ReadResult> keyring);
    void finishLoad(std::optional<QString> stored, bool storeAgain);
    void fallBackToFile(const QString &reason);
    void scheduleTokenWrite();
    void writeNextToken();
    void writeToFile(const std::optional<QString> &token);
    void finishTokenWrite(bool written);
    void writeSettingsLocked();

    const Options m_options;

    mutable std::mutex m_mutex; // guards every member below except the main-thread-only ones
    const SettingsFile m_settingsFile;
    QVariantMap m_settings;
    bool m_canWriteSettings = true;     // false when something other than a file is in its place
    bool m_settingsWriteFailed = false; // warned already; warned again after a success
    std::optional<QString> m_token;
    bool m_isLoaded = false;
    bool m_tokenSetWhileLoading = false;
    bool m_hasPendingWrite = false; // a write waits to be started
    bool m_isWriting = false;       // a store write is under way
    TokenStoreKind m_kind = TokenStoreKind::Keyring;

    // Main thread only.
    std::unique_ptr<TokenStoreKeyring> m_keyring; // none when the file is chosen outright
    std::unique_ptr<TokenStoreFile> m_file;
    bool m_isLoading = false;
    bool m_fallbackWarned = false;
    std::vector<std::function<void()>> m_whenLoaded;
};

} // namespace velmor
