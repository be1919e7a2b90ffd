// The settings store: plain values in the settings file, the token only in its own store, read
// once at start-up and written through in the background.
#include "WaitFor.h"
#include "platform/Files.h"
#include "platform/OperationQueue.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmor;
using velmor::test::waitFor;

namespace {

// The token store may be a keyring, which answers over D-Bus: slow on a loaded machine.
constexpr int kTokenStoreTimeoutMs = 20000;

// A file that cannot be opened reads as empty, the same as an empty one, so the check that a token
// is gone uses QFile::exists instead.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file
// with st_mode 0100600 gives 0600. A failed stat gives 0, which matches none of the modes expected
// below.
mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Each test gets a fixture object, and so a temporary folder, of its own. Stores built from
// options() within one test share the same paths, which is how a restart is played out without a
// second process.
class UserDefaultsTest : public ::testing::Test {
  protected:
    // The default forces the file store, so results do not depend on a keyring on the machine.
    // Passing std::nullopt leaves the choice to the store and its settings file.
    UserDefaults::Options options(std::optional<UserDefaults::TokenStoreKind> store =
                                      UserDefaults::TokenStoreKind::File) const {
        UserDefaults::Options o;
        o.settingsFilePath = dir.filePath(QStringLiteral("settings.ini"));
        o.tokenFilePath = dir.filePath(QStringLiteral("private/token"));
        o.keyringService = QStringLiteral("Velmor test");
        // The folder's path is part of the key, so tests with different folders never name the
        // same keyring entry.
        o.keyringKey = QStringLiteral("token:") + dir.path();
        o.tokenStore = store;
        return o;
    }
    // ASSERT_TRUE needs a function returning void, and a timeout leaves only this helper: the
    // calling test goes on to its own checks.
    static void loadAndWait(UserDefaults &defaults) {
        defaults.load();
        ASSERT_TRUE(waitFor([&] { return defaults.isLoaded(); }, kTokenStoreTimeoutMs));
    }
    // A token set is visible in memory before it is stored, so call this before looking at the
    // token file or starting a second store on it.
    static void waitForTokenWrites(UserDefaults &defaults) {
        ASSERT_TRUE(
            waitFor([&] { return !defaults.hasPendingTokenWrite(); }, kTokenStoreTimeoutMs));
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(UserDefaultsTest, ValuesSurviveARestartAndTheTokenNeverReachesTheSettingsFile) {
    {
        UserDefaults defaults(options());
        loadAndWait(defaults);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("uid")), 0);
        // With no token stored, the generic getter gives an invalid QVariant, not an empty string.
        EXPECT_EQ(defaults.valueForKey(QStringLiteral("token")), QVariant());
        defaults.setInteger(1234567, QStringLiteral("uid"));
        defaults.setString(QStringLiteral("https://127.0.0.1:9/api"), QStringLiteral("apiBase"));
        // The token goes in through the generic setter on purpose: the key alone has to steer it
        // away from the settings file.
        defaults.setValue(QStringLiteral("tok-secret-0001"), QStringLiteral("token"));
        EXPECT_EQ(defaults.token(), QStringLiteral("tok-secret-0001")); // from memory, at once
        waitForTokenWrites(defaults);
    }
    // On disk, not only in a cache of this process; and the token is not there.
    const QByteArray settingsFile = readAll(dir.filePath(QStringLiteral("settings.ini")));
    EXPECT_TRUE(settingsFile.contains("uid=1234567")) << settingsFile.toStdString();
    // Only the start of the token is searched for, so a truncated copy would be caught as well.
    EXPECT_FALSE(settingsFile.contains("tok-secret")) << settingsFile.toStdString();

    // The first store is already destroyed, so these values can only come from what it left on
    // disk.
    UserDefaults restarted(options());
    loadAndWait(restarted);
    EXPECT_EQ(restarted.integerForKey(QStringLiteral("uid")), 1234567);
    EXPECT_EQ(restarted.stringForKey(QStringLiteral("apiBase")),
              QStringLiteral("https://127.0.0.1:9/api"));
    EXPECT_EQ(restarted.valueForKey(QStringLiteral("token")).toString(),
              QStringLiteral("tok-secret-0001"));

    restarted.removeObjectForKey(QStringLiteral("uid"));
    // An invalid value under the token key means removal: the file itself must go, not just become
    // empty. The removal counts as a pending write too, hence the wait.
    restarted.setValue(QVariant(), QStringLiteral("token"));
    waitForTokenWrites(restarted);
    EXPECT_EQ(restarted.integerForKey(QStringLiteral("uid")), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("private/token"))));
}

// There is no load() here: ordinary values can be set and read without it, and no token is
// involved.
TEST_F(UserDefaultsTest, IntegersReadAsZeroUnlessTheyAreNumbers) {
    UserDefaults defaults(options());
    const struct {
        QVariant stored;
        qint64 read;
    } cases[] = {{QVariant(), 0},
                 {QVariant(QStringLiteral("abc")), 0},
                 {QVariant(QStringLiteral("42")), 42},
                 {QVariant(-5), -5},
                 {QVariant(qint64(2147483647)), 2147483647}};
    // All cases reuse one key, so each value replaces the one before it. "abc" must give 0 rather
    // than leave an earlier number behind, while "42" is converted to 42.
    for (const auto &c : cases) {
        defaults.setValue(c.stored, QStringLiteral("uid"));
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("uid")), c.read)
            << c.stored.toString().toStdString();
    }
}

TEST_F(UserDefaultsTest, TokenFileIsPrivateAfterEveryRewrite) {
    const mode_t oldMask = ::umask(0); // a permissive umask must not loosen anything
    // The folder exists beforehand with mode 0755, so the 0700 expected later shows that the store
    // tightens a folder it did not create.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("private"))));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("private"))).constData(), 0755);
    const QString tokenFile = dir.filePath(QStringLiteral("private/token"));

    UserDefaults defaults(options());
    loadAndWait(defaults);
    defaults.setToken(QStringLiteral("first-token"));
    waitForTokenWrites(defaults);
    EXPECT_EQ(readAll(tokenFile), "first-token");
    EXPECT_EQ(modeOf(tokenFile), 0600u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("private"))), 0700u);

    ::chmod(QFile::encodeName(tokenFile).constData(), 0644); // loosened behind our back
    // Rewriting over a file now at 0644 must bring back 0600, so the old file's mode may not carry
    // over.
    defaults.setToken(QStringLiteral("second-token"));
    waitForTokenWrites(defaults);
    EXPECT_EQ(readAll(tokenFile), "second-token");
    EXPECT_EQ(modeOf(tokenFile), 0600u);
    // Hidden entries are counted too: a single one means that neither rewrite left a temporary
    // file beside the token.
    EXPECT_EQ(
        QDir(dir.filePath(QStringLiteral("private"))).entryList(QDir::Files | QDir::Hidden).size(),
        1);
    ::umask(oldMask);
}

TEST_F(UserDefaultsTest, LoadAnswersFromTheEventLoopAndKeepsATokenSetMeanwhile) {
    {
        // This puts an older token on disk, so the load below has a real value that could wrongly
        // replace the newer one.
        UserDefaults earlier(options());
        loadAndWait(earlier);
        earlier.setToken(QStringLiteral("stored-token"));
        waitForTokenWrites(earlier);
    }
    UserDefaults defaults(options());
    int doneCalls = 0, loadedSignals = 0;
    // The signal and the callback are counted apart because they differ on a repeated load: the
    // callback runs again, the signal does not.
    QObject::connect(&defaults, &UserDefaults::loaded, &defaults, [&] { ++loadedSignals; });
    defaults.load([&] { ++doneCalls; });
    EXPECT_FALSE(defaults.isLoaded()); // even a file store answers only through the event loop
    EXPECT_EQ(doneCalls, 0);
    defaults.setToken(QStringLiteral("newer-token"));
    ASSERT_TRUE(waitFor([&] { return doneCalls == 1; }, kTokenStoreTimeoutMs));
    EXPECT_EQ(loadedSignals, 1);
    EXPECT_EQ(defaults.token(), QStringLiteral("newer-token"));
    waitForTokenWrites(defaults);
    // Memory and disk are checked separately, since a late load answer could leave either one
    // holding the older token.
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("private/token"))), "newer-token");

    defaults.load([&] { ++doneCalls; }); // loading again only answers
    ASSERT_TRUE(waitFor([&] { return doneCalls == 2; }, kTokenStoreTimeoutMs));
    EXPECT_EQ(loadedSignals, 1);
}

TEST_F(UserDefaultsTest, TokensSetOnAWorkerAreStoredLastOneWinning) {
    UserDefaults defaults(options());
    loadAndWait(defaults);
    int written = 0;
    // With the store as context object, the slot runs in the store's thread even when a worker
    // emits, so the plain counter needs no lock. Adding the bool counts successful writes only.
    QObject::connect(&defaults, &UserDefaults::tokenWritten, &defaults,
                     [&](bool ok) { written += ok; });
    OperationQueue queue;
    queue.addOperation([&] {
        for (int i = 0; i < 50; ++i)
            defaults.setToken(QStringLiteral("token-%1").arg(i));
    });
    // All 50 calls must have returned first; otherwise the wait below could see no pending write
    // before the worker had set anything.
    queue.waitUntilAllOperationsAreFinished();
    waitForTokenWrites(defaults);
    // Quick successive tokens may share a write, so the number of writes is not fixed; only the
    // final content, from i = 49, is.
    EXPECT_GE(written, 1);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("private/token"))), "token-49");
}

TEST_F(UserDefaultsTest, SettingsFileCanChooseTheFileStore) {
    {
        UserDefaults first(options(std::nullopt));
        // The choice is an ordinary setting, written by one store and picked up by the next one,
        // whose options name no kind.
        first.setString(QStringLiteral("file"), QStringLiteral("tokenStore"));
    }
    UserDefaults defaults(options(std::nullopt));
    loadAndWait(defaults);
    EXPECT_EQ(defaults.tokenStoreKind(), UserDefaults::TokenStoreKind::File);
}

TEST_F(UserDefaultsTest, KeyringThatDoesNotAnswerFallsBackToThePrivateFileWithOneWarningAStart) {
    // A session bus that is not there: the keyring cannot answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") +
                                                          dir.filePath(QStringLiteral("no-bus"))));
    // The message handler is a plain function pointer, so its lambda cannot capture and needs a
    // static list. That list outlives the test body, hence the clear().
    static QStringList warnings;
    warnings.clear();
    auto previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && QByteArray(context.category) == "velmor")
                warnings << text;
        });
    // Run 0 finds no token and stores one through the fallback; run 1 must read that token back
    // from the private file after the keyring fails again.
    for (int run = 0; run < 2; ++run) {
        UserDefaults defaults(options(UserDefaults::TokenStoreKind::Keyring));
        loadAndWait(defaults);
        EXPECT_EQ(defaults.tokenStoreKind(), UserDefaults::TokenStoreKind::File);
        EXPECT_EQ(defaults.token(), run == 0
                                        ? std::nullopt
                                        : std::optional<QString>(QStringLiteral("fallback-token")));
        defaults.setToken(QStringLiteral("fallback-token"));
        waitForTokenWrites(defaults);
    }
    // The handler goes back before the ASSERT below, which would leave the test early on failure.
    qInstallMessageHandler(previous);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("private/token"))), 0600u);
    // Each run both loads and writes a token, yet adds one warning, so the write after a failed
    // load must not warn again.
    ASSERT_EQ(warnings.size(), 2) << "one a start: "
                                  << warnings.join(QLatin1Char('\n')).toStdString();
    for (const QString &warning : warnings) {
        EXPECT_TRUE(warning.contains(QStringLiteral("keyring")));
        EXPECT_FALSE(warning.contains(QStringLiteral("fallback-token")));
    }
}

TEST(Profile, ADirectoryHoldsSettingsCachesAndTokenOfItsOwn) {
    QTemporaryDir first, second;
    Profile::setDirectory(first.path());
    // The options are worked out from the directory set at the time of the call, so this copy
    // keeps the first profile's paths after the switch.
    const UserDefaults::Options a = UserDefaults::optionsForProfile();
    EXPECT_EQ(Files::cachesDirectory(), first.filePath(QStringLiteral("cache")));
    // The added slash stops a sibling folder whose name merely begins the same way from matching.
    EXPECT_TRUE(a.settingsFilePath.startsWith(first.path() + QStringLiteral("/")));
    EXPECT_TRUE(a.tokenFilePath.startsWith(first.path() + QStringLiteral("/")));
    EXPECT_TRUE(a.keyringKey.contains(first.path()));

    Profile::setDirectory(second.path());
    const UserDefaults::Options b = UserDefaults::optionsForProfile();
    // A keyring is shared between profiles, unlike their folders, so the key itself has to differ.
    EXPECT_NE(a.keyringKey, b.keyringKey);
    EXPECT_NE(a.tokenFilePath, b.tokenFilePath);

    // The directory is process-wide state, so clearing it also keeps later tests out of a
    // temporary folder that is about to be deleted.
    Profile::setDirectory(QString()); // back to the user's own places, none inside a profile
    const UserDefaults::Options own = UserDefaults::optionsForProfile();
    EXPECT_FALSE(Files::cachesDirectory().startsWith(second.path()));
    EXPECT_FALSE(own.settingsFilePath.startsWith(second.path()));
    EXPECT_NE(own.keyringKey, b.keyringKey);
}
