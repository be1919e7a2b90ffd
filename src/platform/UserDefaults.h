#pragma once

// The settings store: "uid", the service settings and the access token.
//
// Plain values live in an INI file (the XDG config dir, or the profile's settings.ini) and
// survive restarts; each change is synced to the file at once. The token is a secret and never
// goes to that file or to a log: it lives in the desktop's keyring, or, where no keyring
// answers, in a file only the user can read (one warning is logged when that happens). The
// setting "tokenStore" = "file" in the settings file, or the environment variable
// VELMOR_TOKEN_STORE=file, chooses the file outright, for machines without a desktop.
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
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

class TokenStore;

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
    void finishLoad(std::optional<QString> stored);
    void fallBackToFile(const QString &reason);
    void scheduleTokenWrite();
    void writeNextToken();

    const Options m_options;

    mutable std::mutex m_mutex; // guards every member below except the main-thread-only ones
    QSettings m_settings;
    std::optional<QString> m_token;
    bool m_isLoaded = false;
    bool m_tokenSetWhileLoading = false;
    bool m_hasPendingWrite = false; // a write waits to be started
    bool m_isWriting = false;       // a store write is under way
    TokenStoreKind m_kind = TokenStoreKind::Keyring;

    // Main thread only.
    std::unique_ptr<TokenStore> m_store;
    bool m_isLoading = false;
    std::vector<std::function<void()>> m_whenLoaded;
};

} // namespace velmor
