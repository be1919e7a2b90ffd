// The token in a real keyring. Meaningful only inside keyring_session.sh, which gives the
// test a private session bus with an unlocked keyring; elsewhere it is skipped.
#include "WaitFor.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmor;
using velmor::test::waitFor;

namespace {

// The token store may be a keyring, which answers over D-Bus: slow on a loaded machine.
constexpr int kTokenStoreTimeoutMs = 20000;

UserDefaults::Options keyringOptions(const QTemporaryDir &dir, const QString &profile) {
    UserDefaults::Options o;
    o.settingsFilePath = dir.filePath(profile + "/settings.ini");
    o.tokenFilePath = dir.filePath(profile + "/private/token");
    o.keyringService = "Velmor";
    o.keyringKey = "token:" + dir.filePath(profile);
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
    tool.start("secret-tool", {"search", "--all", "--unlock", "server", "Velmor"});
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput() + tool.readAllStandardError();
}

} // namespace

TEST(Keyring, TokenGoesToTheKeyringOneEntryPerProfileAndNowhereElse) {
    if (qgetenv("VELMOR_TEST_KEYRING") != "1")
        GTEST_SKIP() << "needs the private keyring session of keyring_session.sh";
    QTemporaryDir dir;
    {
        UserDefaults first(keyringOptions(dir, "first"));
        loadAndWait(first);
        ASSERT_EQ(first.tokenStoreKind(), UserDefaults::TokenStoreKind::Keyring)
            << "the keyring did not answer";
        EXPECT_EQ(first.token(), std::nullopt);
        bool written = false;
        QObject::connect(&first, &UserDefaults::tokenWritten, [&](bool ok) { written = ok; });
        first.setToken(QStringLiteral("keyring-token-first"));
        waitForTokenWrites(first);
        EXPECT_TRUE(written);

        UserDefaults second(keyringOptions(dir, "second"));
        loadAndWait(second);
        EXPECT_EQ(second.token(), std::nullopt); // another profile, another entry
        second.setToken(QStringLiteral("keyring-token-second"));
        waitForTokenWrites(second);
    }
    EXPECT_TRUE(keyringListing().contains("keyring-token-first"));
    EXPECT_FALSE(QFile::exists(dir.filePath("first/private/token")));
    QFile settings(dir.filePath("first/settings.ini"));
    if (settings.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(settings.readAll().contains("keyring-token"));
    }

    UserDefaults restarted(keyringOptions(dir, "first"));
    loadAndWait(restarted);
    EXPECT_EQ(restarted.tokenStoreKind(), UserDefaults::TokenStoreKind::Keyring);
    EXPECT_EQ(restarted.token(), QStringLiteral("keyring-token-first"));

    restarted.setToken(std::nullopt); // signing out removes the entry
    waitForTokenWrites(restarted);
    const QByteArray listing = keyringListing();
    EXPECT_FALSE(listing.contains("keyring-token-first"));
    EXPECT_TRUE(listing.contains("keyring-token-second"));
}
