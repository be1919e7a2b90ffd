// The token in a real keyring, and a keyring that fails in each way a desktop's can: locked,
// stopped mid-run, without its login collection. Meaningful only inside keyring_session.sh,
// which gives the test a private session bus with a keyring of its own; elsewhere it is skipped.
#include "../app/LoggedLines.h"
#include "SpawnedProgram.h"
#include "WaitFor.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace velmor;
using velmor::test::LoggedLines;
using velmor::test::waitFor;

namespace {

// The token store may be a keyring, which answers over D-Bus: slow on a loaded machine.
constexpr int kTokenStoreTimeoutMs = 20000;

UserDefaults::Options keyringOptions(const QString &profileFolder) {
    UserDefaults::Options o;
    o.settingsFilePath = profileFolder + QStringLiteral("/settings.ini");
    o.tokenFilePath = profileFolder + QStringLiteral("/private/token");
    o.keyringService = QStringLiteral("Velmor");
    o.keyringKey = QStringLiteral("token:") + profileFolder;
    o.tokenStore = UserDefaults::TokenStoreKind::Keyring;
    return o;
}

UserDefaults::Options keyringOptions(const QTemporaryDir &dir, const QString &profile) {
    return keyringOptions(dir.filePath(profile));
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
    std::string errors;
    const std::string listing =
        velmor::test::runProgram("secret-tool", {"search", "--all", "--unlock", "server", "Velmor"},
                                 10000, nullptr, &errors);
    return QByteArray::fromStdString(listing + errors);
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

// Stops the keyring daemon that holds the Secret Service's name, if one does.
bool stopKeyring() {
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (!bus->isServiceRegistered(name))
        return true;
    const QDBusReply<uint> pid = bus->servicePid(name);
    if (!pid.isValid() || ::kill(static_cast<pid_t>(pid.value()), SIGTERM) != 0)
        return false;
    return waitFor([&] { return !bus->isServiceRegistered(name); });
}

// Starts the profile once more in a new process, which sets the token given (if any) after it
// has read the stored one; gives what it read: the store and the token.
std::string nextStart(const QString &profile, const std::string &sets = {}) {
    std::vector<std::string> environment = {"VELMOR_TEST_NEXT_START_PROFILE=" +
                                            profile.toStdString()};
    if (!sets.empty())
        environment.push_back("VELMOR_TEST_NEXT_START_SETS=" + sets);
    velmor::test::SpawnedProgram start(
        QCoreApplication::applicationFilePath().toStdString(),
        {"--gtest_also_run_disabled_tests",
         "--gtest_filter=KeyringNextStart.DISABLED_ReadsTheTokenAndSetsTheOneGiven"},
        environment);
    if (!start.waitForFinished(2 * kTokenStoreTimeoutMs) || start.exitCode() != 0)
        return "the start failed: " + start.takeOutput() + start.takeErrors();
    const std::string output = start.takeOutput();
    for (const char *store : {"keyring, ", "file, "}) {
        const size_t at = output.find(std::string("\n") + store);
        if (at != std::string::npos)
            return output.substr(at + 1, output.find('\n', at + 1) - at - 1);
    }
    return "nothing read: " + output;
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

// In a session of its own (see CMakeLists.txt): it stops the keyring service.
TEST(KeyringFailure, AKeyringStoppedMidRunHandsTheTokenToTheFileAndSignOutClearsBothOnceItIsBack) {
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
    ASSERT_TRUE(stopKeyring());

    LoggedLines log;
    defaults.setToken(QStringLiteral("second-token"));
    waitForTokenWrites(defaults);
    EXPECT_EQ(defaults.tokenStoreKind(), UserDefaults::TokenStoreKind::File);
    EXPECT_EQ(tokenFileOf(dir, QStringLiteral("stopped")), "second-token");
    defaults.setToken(QStringLiteral("third-token"));
    waitForTokenWrites(defaults);
    EXPECT_EQ(tokenFileOf(dir, QStringLiteral("stopped")), "third-token");
    EXPECT_EQ(log.warningsWith(QStringLiteral("keyring")), 1u) << "one warning for the run";

    // Signing out while the keyring does not answer at all: a service that takes the calls and
    // stays silent holds its name (the bus would otherwise start a locked keyring for it).
    ASSERT_TRUE(stopKeyring());
    QDBusConnection bus = QDBusConnection::sessionBus();
    SilentSecretService silent;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                          QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
    defaults.setToken(std::nullopt);
    waitForTokenWrites(defaults);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("stopped/private/token"))));
    EXPECT_GT(silent.calls, 0) << "the keyring was not asked to remove the token";
    bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"),
                         QDBusConnection::UnregisterTree);

    // The keyring comes back unlocked with what it held when it stopped, the first token among
    // it. The next start signs in with none, and the keyring's entry goes.
    int exitCode = -1;
    std::string errors;
    velmor::test::runProgram(
        "sh",
        {"-c", "printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null"},
        20000, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors;
    ASSERT_TRUE(waitFor([] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.secrets"));
    }));
    ASSERT_TRUE(keyringListing().contains("first-token")) << "the keyring lost its entry itself";
    const QString profile = dir.filePath(QStringLiteral("stopped"));
    EXPECT_EQ(nextStart(profile), "keyring, signed out");
    EXPECT_FALSE(keyringListing().contains("first-token"));

    // Owed no more: the token of the next sign-in stays there for the start after.
    EXPECT_EQ(nextStart(profile, "fourth-token"), "keyring, signed out");
    EXPECT_EQ(nextStart(profile), "keyring, token fourth-token");
}

// The next start of the player, in a process of its own (the keyring's client library keeps
// its connection to the keyring service for the life of a process, and the service was
// replaced): this test program, running only the disabled test below.
TEST(KeyringNextStart, DISABLED_ReadsTheTokenAndSetsTheOneGiven) {
    UserDefaults defaults(keyringOptions(qEnvironmentVariable("VELMOR_TEST_NEXT_START_PROFILE")));
    loadAndWait(defaults);
    waitForTokenWrites(defaults);
    const std::optional<QString> token = defaults.token();
    std::printf("%s, %s\n",
                defaults.tokenStoreKind() == UserDefaults::TokenStoreKind::Keyring ? "keyring"
                                                                                   : "file",
                token ? qPrintable(QStringLiteral("token ") + *token) : "signed out");
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("VELMOR_TEST_NEXT_START_SETS")) {
        defaults.setToken(qEnvironmentVariable("VELMOR_TEST_NEXT_START_SETS"));
        waitForTokenWrites(defaults);
    }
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
