#include "platform/UserDefaults.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Profile.h"
#include "platform/TokenStoreFile.h"
#include "platform/TokenStoreKeyring.h"

#include <QPointer>

#include <atomic>

namespace velmor {

namespace {

const QString kTokenKey = QStringLiteral("token");
const QString kTokenStoreKey = QStringLiteral("tokenStore");

// Once per process, however many stores fall back: the reason does not change between them.
std::atomic<bool> g_fallbackWarned{false};

} // namespace

UserDefaults &UserDefaults::standard() {
    static UserDefaults defaults(optionsForProfile());
    return defaults;
}

UserDefaults::Options UserDefaults::optionsForProfile() {
    Options options;
    options.settingsFilePath = Profile::settingsFilePath();
    options.tokenFilePath = Profile::privateDirectory() + "/token";
    options.keyringService = Profile::keyringService();
    options.keyringKey = Profile::keyringKey();
    return options;
}

UserDefaults::UserDefaults(Options options)
    : m_options(std::move(options)), m_settings(m_options.settingsFilePath, QSettings::IniFormat) {
    // A token must never sit in the plain file, whoever put it there.
    if (m_settings.contains(kTokenKey)) {
        m_settings.remove(kTokenKey);
        m_settings.sync();
    }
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
    if (kind == TokenStoreKind::File)
        m_store = std::make_unique<TokenStoreFile>(m_options.tokenFilePath);
    else
        m_store =
            std::make_unique<TokenStoreKeyring>(m_options.keyringService, m_options.keyringKey);

    // The answer is handled from the event loop even when the store answers at once, so that
    // loaded() never arrives inside load().
    m_store->read([self = QPointer(this)](const TokenStore::ReadResult &result) {
        runOnMain([self, result] {
            if (!self)
                return;
            if (result.answered) {
                self->finishLoad(result.token);
                return;
            }
            self->fallBackToFile(result.error);
        });
    });
}

void UserDefaults::fallBackToFile(const QString &reason) {
    auto store = std::make_unique<TokenStoreFile>(m_options.tokenFilePath);
    if (!g_fallbackWarned.exchange(true))
        qCWarning(lcVelmor,
                  "no keyring answered (%s); keeping the access token in %s, readable only by you",
                  qPrintable(reason), qPrintable(store->path()));
    m_store = std::move(store);
    {
        std::lock_guard lock(m_mutex);
        m_kind = TokenStoreKind::File;
    }
    // The file answers before read() returns.
    m_store->read([this](const TokenStore::ReadResult &result) {
        if (!result.answered)
            qCWarning(lcVelmor, "cannot read the access token from %s: %s",
                      qPrintable(m_store->description()), qPrintable(result.error));
        finishLoad(result.token);
    });
}

void UserDefaults::finishLoad(std::optional<QString> stored) {
    {
        std::lock_guard lock(m_mutex);
        // A token set while the store was being read is newer than the stored one.
        if (!m_tokenSetWhileLoading)
            m_token = std::move(stored);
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
    {
        std::lock_guard lock(m_mutex);
        m_token = token && !token->isEmpty() ? token : std::nullopt;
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
    {
        std::lock_guard lock(m_mutex);
        // Until loaded, the store in use is not known yet; finishLoad() comes back here.
        if (!m_hasPendingWrite || m_isWriting || !m_isLoaded)
            return;
        token = m_token;
        // A setToken() after this point asks for another write.
        m_hasPendingWrite = false;
        m_isWriting = true;
    }
    m_store->write(token, [self = QPointer(this)](bool written, const QString &error) {
        runOnMain([self, written, error] {
            if (!self)
                return;
            {
                std::lock_guard lock(self->m_mutex);
                self->m_isWriting = false;
            }
            if (!written)
                qCWarning(lcVelmor, "cannot store the access token in %s: %s",
                          qPrintable(self->m_store->description()), qPrintable(error));
            emit self->tokenWritten(written);
            self->writeNextToken();
        });
    });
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
    if (value.isValid())
        m_settings.setValue(key, value);
    else
        m_settings.remove(key);
    m_settings.sync();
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
