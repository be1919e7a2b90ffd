#include "platform/UserDefaults.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Profile.h"
#include "platform/TokenStoreFile.h"
#include "platform/TokenStoreKeyring.h"

#include <QPointer>

#include <utility>

namespace velmor {

namespace {

const QString kTokenKey = QStringLiteral("token");
const QString kTokenStoreKey = QStringLiteral("tokenStore");
// Set when a sign-out could not remove the token from the keyring (it did not answer): the next
// start that finds the keyring answering removes it there, rather than signing in with it.
const QString kKeyringTokenToRemoveKey = QStringLiteral("keyringTokenToRemove");

} // namespace

UserDefaults &UserDefaults::standard() {
    static UserDefaults defaults(optionsForProfile());
    return defaults;
}

UserDefaults::Options UserDefaults::optionsForProfile() {
    Options options;
    options.settingsFilePath = Profile::settingsFilePath();
    options.tokenFilePath = Profile::privateDirectory() + QStringLiteral("/token");
    options.keyringService = Profile::keyringService();
    options.keyringKey = Profile::keyringKey();
    return options;
}

UserDefaults::UserDefaults(Options options)
    : m_options(std::move(options)), m_settingsFile(m_options.settingsFilePath) {
    SettingsFile::Contents contents = m_settingsFile.read();
    switch (contents.status) {
    case SettingsFile::Status::Read:
        m_settings = std::move(contents.values);
        // A token must never sit in the plain file, whoever put it there.
        if (m_settings.remove(kTokenKey) > 0)
            writeSettingsLocked();
        break;
    case SettingsFile::Status::Missing:
        break;
    case SettingsFile::Status::Link:
        writeSettingsLocked(); // the new file replaces the link, with a warning of its own
        break;
    case SettingsFile::Status::NotAFile:
        m_canWriteSettings = false;
        qCWarning(lcVelmor, "the settings file %s %s", qPrintable(m_settingsFile.path()),
                  qPrintable(contents.problem));
        break;
    case SettingsFile::Status::Damaged:
        qCWarning(lcVelmor, "the settings file %s %s; starting with the default settings",
                  qPrintable(m_settingsFile.path()), qPrintable(contents.problem));
        break;
    }
}

// Called with m_mutex held (or before any other thread can see the object).
void UserDefaults::writeSettingsLocked() {
    if (!m_canWriteSettings)
        return;
    const bool written = m_settingsFile.write(m_settings);
    if (!written && !m_settingsWriteFailed)
        qCWarning(lcVelmor, "cannot write the settings file %s; changes are kept for this run only",
                  qPrintable(m_settingsFile.path()));
    m_settingsWriteFailed = !written;
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::load(std::function<void()> done) {
    Q_ASSERT(isMainThread());
    if (isLoaded()) {
        if (done)
            runOnMain(std::move(done)); // as promised: never before load() returns
        return;
    }
    if (done)
        m_whenLoaded.push_back(std::move(done));
    if (m_isLoading)
        return;
    m_isLoading = true;

    TokenStoreKind kind = TokenStoreKind::Keyring;
    if (m_options.tokenStore) {
        kind = *m_options.tokenStore;
    } else {
        const QString chosen = qEnvironmentVariableIsSet("VELMOR_TOKEN_STORE")
                                   ? qEnvironmentVariable("VELMOR_TOKEN_STORE")
                                   : stringForKey(kTokenStoreKey).value_or(QString());
        if (chosen == QLatin1String("file"))
            kind = TokenStoreKind::File;
    }
    {
        std::lock_guard lock(m_mutex);
        m_kind = kind;
    }
    m_file = std::make_unique<TokenStoreFile>(m_options.tokenFilePath);
    // The answer is handled from the event loop even when the store answers at once, so that
    // loaded() never arrives inside load().
    if (kind == TokenStoreKind::File) {
        runOnMain([self = QPointer(this)] {
            if (self)
                self->readFileAndFinish(std::nullopt);
        });
        return;
    }
    m_keyring = std::make_unique<TokenStoreKeyring>(m_options.keyringService, m_options.keyringKey,
                                                    m_options.keyringTimeoutMs);
    m_keyring->read([self = QPointer(this)](const TokenStore::ReadResult &result) {
        runOnMain([self, result] {
            if (!self)
                return;
            if (!result.answered)
                self->fallBackToFile(result.error);
            self->readFileAndFinish(result.answered ? result
                                                    : std::optional<TokenStore::ReadResult>());
        });
    });
}

// The file is read in every case: a token in it was written while the keyring failed, after
// anything the keyring holds (a keyring that works again takes the token and the file goes),
// so it is the newer one, and moves into a keyring that answers now.
void UserDefaults::readFileAndFinish(std::optional<TokenStore::ReadResult> keyring) {
    if (!keyring) {
        m_file->read([this](const TokenStore::ReadResult &result) {
            if (!result.answered)
                qCWarning(lcVelmor, "cannot read the access token from %s: %s",
                          qPrintable(m_file->description()), qPrintable(result.error));
            finishLoad(result.token, false);
        });
        return;
    }
    m_file->read([this, keyring](const TokenStore::ReadResult &result) {
        if (result.token && isSendableToken(*result.token)) {
            qCInfo(lcVelmor, "the keyring answers again: the access token moves into it from %s",
                   qPrintable(m_file->description()));
            finishLoad(result.token, true);
        } else if (keyring->token && integerForKey(kKeyringTokenToRemoveKey) != 0) {
            qCInfo(lcVelmor, "the keyring answers again: the access token of the last sign-out "
                             "goes from it");
            finishLoad(std::nullopt, true);
        } else {
            if (!keyring->token)
                removeObjectForKey(kKeyringTokenToRemoveKey); // nothing left there to remove
            finishLoad(keyring->token, result.token.has_value());
        }
    });
}

void UserDefaults::fallBackToFile(const QString &reason) {
    if (!std::exchange(m_fallbackWarned, true)) // once a run, however often the keyring fails
        qCWarning(lcVelmor,
                  "the keyring failed (%s); keeping the access token in %s, readable only by you",
                  qPrintable(reason), qPrintable(m_file->path()));
    std::lock_guard lock(m_mutex);
    m_kind = TokenStoreKind::File;
}

bool UserDefaults::isSendableToken(const QString &token) {
    return !token.isEmpty() && !token.contains(u'\r') && !token.contains(u'\n') &&
           !token.contains(QChar(u'\0'));
}

void UserDefaults::finishLoad(std::optional<QString> stored, bool storeAgain) {
    if (stored && !isSendableToken(*stored)) {
        qCWarning(lcVelmor, "the stored access token cannot be sent (it holds a line break); "
                            "signing in again");
        stored.reset();
    }
    {
        std::lock_guard lock(m_mutex);
        // A token set while the store was being read is newer than the stored one.
        if (!m_tokenSetWhileLoading)
            m_token = std::move(stored);
        if (storeAgain)
            m_hasPendingWrite = true;
        m_isLoaded = true;
    }
    m_isLoading = false;
    writeNextToken();
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_whenLoaded);
    for (auto &done : waiting)
        done();
    emit loaded();
}

bool UserDefaults::isLoaded() const {
    std::lock_guard lock(m_mutex);
    return m_isLoaded;
}

UserDefaults::TokenStoreKind UserDefaults::tokenStoreKind() const {
    std::lock_guard lock(m_mutex);
    return m_kind;
}

std::optional<QString> UserDefaults::token() const {
    std::lock_guard lock(m_mutex);
    return m_token;
}

void UserDefaults::setToken(const std::optional<QString> &token) {
    if (token && !token->isEmpty() && !isSendableToken(*token))
        qCWarning(lcVelmor, "an access token that cannot be sent (it holds a line break) is not "
                            "kept");
    {
        std::lock_guard lock(m_mutex);
        m_token = token && isSendableToken(*token) ? token : std::nullopt;
        if (!m_isLoaded)
            m_tokenSetWhileLoading = true;
        m_hasPendingWrite = true;
    }
    scheduleTokenWrite();
}

bool UserDefaults::hasPendingTokenWrite() const {
    std::lock_guard lock(m_mutex);
    return m_hasPendingWrite || m_isWriting;
}

void UserDefaults::scheduleTokenWrite() {
    // Store jobs live on the main thread's event loop; setToken() may come from a worker.
    runOnMain([self = QPointer(this)] {
        if (self)
            self->writeNextToken();
    });
}

// One store write at a time, always of the newest token: a burst of changes ends with the
// last one stored, whatever order the store would finish parallel jobs in.
void UserDefaults::writeNextToken() {
    std::optional<QString> token;
    TokenStoreKind kind;
    {
        std::lock_guard lock(m_mutex);
        // Until loaded, the store in use is not known yet; finishLoad() comes back here.
        if (!m_hasPendingWrite || m_isWriting || !m_isLoaded)
            return;
        token = m_token;
        kind = m_kind;
        // A setToken() after this point asks for another write.
        m_hasPendingWrite = false;
        m_isWriting = true;
    }
    if (kind == TokenStoreKind::File) {
        writeToFile(token);
        return;
    }
    m_keyring->write(token, [self = QPointer(this), token](bool written, const QString &error) {
        runOnMain([self, token, written, error] {
            if (!self)
                return;
            if (!written) {
                // Once for the run: later writes go straight to the file.
                self->fallBackToFile(error);
                self->writeToFile(token);
                return;
            }
            // The keyring holds it (or its removal): a file from a run when it failed goes, and
            // so does a removal still owed to it.
            self->removeObjectForKey(kKeyringTokenToRemoveKey);
            self->m_file->write(std::nullopt, [self](bool removed, const QString &why) {
                if (!removed)
                    qCWarning(lcVelmor, "cannot remove the access token from %s: %s",
                              qPrintable(self->m_file->description()), qPrintable(why));
            });
            self->finishTokenWrite(true);
        });
    });
}

void UserDefaults::writeToFile(const std::optional<QString> &token) {
    m_file->write(token, [this, token](bool written, const QString &error) {
        if (!written)
            qCWarning(lcVelmor, "cannot store the access token in %s: %s",
                      qPrintable(m_file->description()), qPrintable(error));
        // Signing out removes the token from every store: a keyring that answers again may
        // still hold it from before it failed.
        if (token || !m_keyring) {
            finishTokenWrite(written);
            return;
        }
        m_keyring->write(std::nullopt,
                         [self = QPointer(this), written](bool removed, const QString &) {
                             runOnMain([self, written, removed] {
                                 if (!self)
                                     return;
                                 if (removed)
                                     self->removeObjectForKey(kKeyringTokenToRemoveKey);
                                 else
                                     self->setInteger(1, kKeyringTokenToRemoveKey);
                                 self->finishTokenWrite(written);
                             });
                         });
    });
}

void UserDefaults::finishTokenWrite(bool written) {
    {
        std::lock_guard lock(m_mutex);
        m_isWriting = false;
    }
    emit tokenWritten(written);
    writeNextToken();
}

QVariant UserDefaults::valueForKey(const QString &key) const {
    if (key == kTokenKey) {
        const auto current = token();
        return current ? QVariant(*current) : QVariant();
    }
    std::lock_guard lock(m_mutex);
    return m_settings.value(key);
}

void UserDefaults::setValue(const QVariant &value, const QString &key) {
    if (key == kTokenKey) {
        setToken(value.isValid() && !value.isNull() ? std::optional<QString>(value.toString())
                                                    : std::nullopt);
        return;
    }
    std::lock_guard lock(m_mutex);
    if (value.isValid()) {
        if (m_settings.value(key) == value)
            return; // unchanged: no rewrite
        m_settings.insert(key, value);
    } else if (m_settings.remove(key) == 0)
        return;
    writeSettingsLocked();
}

qint64 UserDefaults::integerForKey(const QString &key) const {
    bool isNumber = false;
    const qint64 value = valueForKey(key).toLongLong(&isNumber);
    return isNumber ? value : 0;
}

void UserDefaults::setInteger(qint64 value, const QString &key) {
    setValue(value, key);
}

std::optional<QString> UserDefaults::stringForKey(const QString &key) const {
    const QVariant value = valueForKey(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void UserDefaults::setString(const QString &value, const QString &key) {
    setValue(value, key);
}

void UserDefaults::removeObjectForKey(const QString &key) {
    setValue(QVariant(), key);
}

} // namespace velmor
