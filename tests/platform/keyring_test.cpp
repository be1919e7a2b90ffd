// The token in a real keyring, and a keyring that fails in each way a desktop's can: locked,
// stopped mid-run, without its login collection. Meaningful only inside keyring_session.sh,
// which gives the test a private session bus with a keyring of its own; elsewhere it is skipped.
#include "../app/LoggedLines.h"
#include "WaitFor.h"
#include "platform/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmor;
using velmor::test::LoggedLines;
using velmor::test::waitFor;

namespace {

// The token store may be a keyring, which answers over D-Bus: slow on a loaded machine.
constexpr int kTokenStoreTimeoutMs = 20000;

UserDefaults::Options keyringOptions(const QTemporaryDir &dir, const QString &profile) {
    UserDefaults::Options o;
    o.settingsFilePath = dir.filePath(profile + QStringLiteral("/settings.ini"));
    o.tokenFilePath = dir.filePath(profile + QStringLiteral("/private/token"));
    o.keyringService = QStringLiteral("Velmor");
    o.keyringKey = QStringLiteral("token:") + dir.filePath(profile);
    o.tokenStore = UserDefaults::TokenStoreKind::Keyring;
    return o;
}

void loadAndWait(UserDefaults &defaults) {
    defaults.load();
    ASSERT_TRUE(waitFor([&] { return defaults.isLoaded(); }, kTokenStoreTimeoutMs));
}

void waitForTokenWrites(UserDefaults &defaults) {
    ASSERT_TRUE(waitFor([&] { return !defaults.hasPendingTokenWrite(); }, kTokenStoreTimeoutMs));
}

// Every secret of the keyring, as the desktop's own tool lists them.
QByteArray keyringListing() {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
                QStringLiteral("server"), QStringLiteral("Velmor")});
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput() + tool.readAllStandardError();
}

} // namespace

TEST(Keyring, TokenGoesToTheKeyringOneEntryPerProfileAndNowhereElse) {
    if (qgetenv("VELMOR_TEST_KEYRING") != "1")
        GTEST_SKIP() << "needs the private keyring session of keyring_session.sh";
    QTemporaryDir dir;
    {
        UserDefaults first(keyringOptions(dir, QStringLiteral("first")));
        loadAndWait(first);
        ASSERT_EQ(first.tokenStoreKind(), UserDefaults::TokenStoreKind::Keyring)
            << "the keyring did not answer";
        EXPECT_EQ(first.token(), std::nullopt);
        bool written = false;
        QObject::connect(&first, &UserDefaults::tokenWritten, &first,
                         [&](bool ok) { written = ok; });
        first.setToken(QStringLiteral("keyring-token-first"));
        waitForTokenWrites(first);
        EXPECT_TRUE(written);

        UserDefaults second(keyringOptions(dir, QStringLiteral("second")));
        loadAndWait(second);
        EXPECT_EQ(second.token(), std::nullopt); // another profile, another entry
        second.setToken(QStringLiteral("keyring-token-second"));
        waitForTokenWrites(second);
    }
    EXPECT_TRUE(keyringListing().contains("keyring-token-first"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("first/private/token"))));
    QFile settings(dir.filePath(QStringLiteral("first/settings.ini")));
    if (settings.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(settings.readAll().contains("keyring-token"));
    }

    UserDefaults restarted(keyringOptions(dir, QStringLiteral("first")));
    loadAndWait(restarted);
    EXPECT_EQ(restarted.tokenStoreKind(), UserDefaults::TokenStoreKind::Keyring);
    EXPECT_EQ(restarted.token(), QStringLiteral("keyring-token-first"));

    restarted.setToken(std::nullopt); // signing out removes the entry
    waitForTokenWrites(restarted);
    const QByteArray listing = keyringListing();
    EXPECT_FALSE(listing.contains("keyring-token-first"));
    EXPECT_TRUE(listing.contains("keyring-token-second"));
}

// ---- a keyring that fails --------------------------------------------------------------

namespace {

UserDefaults::Options failingKeyringOptions(const QTemporaryDir &dir, const QString &profile) {
    UserDefaults::Options o = keyringOptions(dir, profile);
    o.keyringTimeoutMs = 3000;
    return o;
}

QDBusInterface secretService() {
    return QDBusInterface(QStringLiteral("org.freedesktop.secrets"),
                          QStringLiteral("/org/freedesktop/secrets"),
                          QStringLiteral("org.freedesktop.Secret.Service"));
}

// Locks the login collection the way a screen lock does; unlocking it again needs a prompt,
// which no one in this session can answer.
bool lockLoginCollection() {
    QDBusInterface service = secretService();
    QDBusMessage reply = service.call(
        QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{
                                    QDBusObjectPath("/org/freedesktop/secrets/collection/login")}));
    return reply.type() == QDBusMessage::ReplyMessage;
}

QByteArray tokenFileOf(const QTemporaryDir &dir, const QString &profile) {
    QFile file(dir.filePath(profile + QStringLiteral("/private/token")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(KeyringFailure, ATokenLeftInTheFileMovesIntoAKeyringThatAnswersAgain) {
    if (qgetenv("VELMOR_TEST_KEYRING") != "1")
        GTEST_SKIP() << "needs the private keyring session of keyring_session.sh";
    QTemporaryDir dir;
    {
        UserDefaults earlier(keyringOptions(dir, QStringLiteral("back")));
        loadAndWait(earlier);
        earlier.setToken(QStringLiteral("older-keyring-token"));
        waitForTokenWrites(earlier);
    }
    // What a run whose keyring failed left behind: a newer token in the private file.
    QDir().mkpath(dir.filePath(QStringLiteral("back/private")));
    {
        QFile file(dir.filePath(QStringLiteral("back/private/token")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("token-from-the-file");
    }
    UserDefaults defaults(keyringOptions(dir, QStringLiteral("back")));
    loadAndWait(defaults);
    EXPECT_EQ(defaults.tokenStoreKind(), UserDefaults::TokenStoreKind::Keyring);
    EXPECT_EQ(defaults.token(), QStringLiteral("token-from-the-file"));
    waitForTokenWrites(defaults);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("back/private/token"))));
    EXPECT_TRUE(keyringListing().contains("token-from-the-file"));
    EXPECT_FALSE(keyringListing().contains("older-keyring-token"));

    defaults.setToken(std::nullopt); // signing out
    waitForTokenWrites(defaults);
    EXPECT_FALSE(keyringListing().contains("token-from-the-file"));
}

// In a session of its own (see CMakeLists.txt), as the lock lasts. Each way of failing, once in a
// fresh profile: the token lands in the private file with one
// warning, the next start finds it there, and signing out leaves no token anywhere.
TEST(KeyringFailure, ALockedCollectionKeepsTheSignInInThePrivateFile) {
    if (qgetenv("VELMOR_TEST_KEYRING") != "1")
        GTEST_SKIP() << "needs the private keyring session of keyring_session.sh";
    QTemporaryDir dir;
    ASSERT_TRUE(lockLoginCollection());
    LoggedLines log;
    {
        UserDefaults locked(failingKeyringOptions(dir, QStringLiteral("locked")));
        loadAndWait(locked);
        locked.setToken(QStringLiteral("token-while-locked"));
        waitForTokenWrites(locked);
        EXPECT_EQ(locked.tokenStoreKind(), UserDefaults::TokenStoreKind::File);
    }
    EXPECT_EQ(tokenFileOf(dir, QStringLiteral("locked")), "token-while-locked");
    EXPECT_EQ(log.warningsWith(QStringLiteral("keyring")), 1u);

    UserDefaults stillLocked(failingKeyringOptions(dir, QStringLiteral("locked")));
    loadAndWait(stillLocked);
    EXPECT_EQ(stillLocked.token(), QStringLiteral("token-while-locked"));
}

// In a session of its own (see CMakeLists.txt): it stops the keyring service.
TEST(KeyringFailure, AKeyringStoppedMidRunHandsTheTokenToTheFileAndSignOutClearsBoth) {
    if (qgetenv("VELMOR_TEST_KEYRING") != "1")
        GTEST_SKIP() << "needs the private keyring session of keyring_session.sh";
    QTemporaryDir dir;
    UserDefaults defaults(failingKeyringOptions(dir, QStringLiteral("stopped")));
    loadAndWait(defaults);
    ASSERT_EQ(defaults.tokenStoreKind(), UserDefaults::TokenStoreKind::Keyring);
    defaults.setToken(QStringLiteral("first-token"));
    waitForTokenWrites(defaults);
    ASSERT_TRUE(keyringListing().contains("first-token"));

    // The keyring daemon of this private session (started by keyring_session.sh) goes away.
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.freedesktop.secrets"));
    ASSERT_TRUE(pid.isValid());
    ASSERT_EQ(::kill(static_cast<pid_t>(pid.value()), SIGTERM), 0);
    ASSERT_TRUE(waitFor([] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.secrets"));
    }));

    LoggedLines log;
    defaults.setToken(QStringLiteral("second-token"));
    waitForTokenWrites(defaults);
    EXPECT_EQ(defaults.tokenStoreKind(), UserDefaults::TokenStoreKind::File);
    EXPECT_EQ(tokenFileOf(dir, QStringLiteral("stopped")), "second-token");
    defaults.setToken(QStringLiteral("third-token"));
    waitForTokenWrites(defaults);
    EXPECT_EQ(tokenFileOf(dir, QStringLiteral("stopped")), "third-token");
    EXPECT_EQ(log.warningsWith(QStringLiteral("keyring")), 1u) << "one warning for the run";

    defaults.setToken(std::nullopt);
    waitForTokenWrites(defaults);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("stopped/private/token"))));
}

// Inside keyring_session.sh --no-login-collection: a Secret Service without its default
// collection answers every write with an error.
TEST(KeyringFailure, AServiceWithoutALoginCollectionKeepsTheSignInInThePrivateFile) {
    if (qgetenv("VELMOR_TEST_KEYRING") != "no-login-collection")
        GTEST_SKIP() << "needs keyring_session.sh --no-login-collection";
    QTemporaryDir dir;
    LoggedLines log;
    {
        UserDefaults defaults(failingKeyringOptions(dir, QStringLiteral("nologin")));
        loadAndWait(defaults);
        defaults.setToken(QStringLiteral("token-without-collection"));
        waitForTokenWrites(defaults);
        EXPECT_EQ(defaults.tokenStoreKind(), UserDefaults::TokenStoreKind::File);
    }
    EXPECT_EQ(tokenFileOf(dir, QStringLiteral("nologin")), "token-without-collection");
    EXPECT_EQ(log.warningsWith(QStringLiteral("keyring")), 1u);

    UserDefaults restarted(failingKeyringOptions(dir, QStringLiteral("nologin")));
    loadAndWait(restarted);
    EXPECT_EQ(restarted.token(), QStringLiteral("token-without-collection")); // no new sign-in
    restarted.setToken(std::nullopt);
    waitForTokenWrites(restarted);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nologin/private/token"))));
}

namespace {

// A Secret Service that takes every call and never answers, as a keyring stuck behind a prompt
// nobody sees. Only the time-out can tell.
class SilentSecretService : public QDBusVirtualObject {
  public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override {
        ++calls;
        return true; // taken; no reply ever comes
    }
    int calls = 0;
};

} // namespace

// Inside a private session bus with no keyring (see CMakeLists.txt): the test itself owns the
// Secret Service's name and stays silent.
TEST(KeyringFailure, AKeyringThatNeverAnswersCostsAFewSecondsOnceAndKeepsTheSignIn) {
    if (qgetenv("VELMOR_TEST_KEYRING") != "silent")
        GTEST_SKIP() << "needs a private session bus without a keyring";
    QDBusConnection bus = QDBusConnection::sessionBus();
    SilentSecretService silent;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                          QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
    QTemporaryDir dir;
    LoggedLines log;
    {
        UserDefaults::Options options = failingKeyringOptions(dir, QStringLiteral("silent"));
        options.keyringTimeoutMs = 1500;
        UserDefaults defaults(options);
        QElapsedTimer waited;
        waited.start();
        loadAndWait(defaults);
        EXPECT_GE(waited.elapsed(), 1400); // it did wait for the keyring, as long as it may
        EXPECT_EQ(defaults.tokenStoreKind(), UserDefaults::TokenStoreKind::File);
        defaults.setToken(QStringLiteral("token-past-a-silent-keyring"));
        waitForTokenWrites(defaults);
    }
    EXPECT_GT(silent.calls, 0) << "the keyring was never asked";
    EXPECT_EQ(tokenFileOf(dir, QStringLiteral("silent")), "token-past-a-silent-keyring");
    EXPECT_EQ(log.warningsWith(QStringLiteral("did not answer")), 1u);
    bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"),
                         QDBusConnection::UnregisterTree);
}
