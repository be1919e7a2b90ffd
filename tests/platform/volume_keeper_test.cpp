// The player's volume in the settings store: restored at start, written back at most once a
// second, the last change written when the player goes away, and a stored value that is no
// volume reported and left alone.
#include "ScriptedPlayerBackend.h"
#include "WaitFor.h"
#include "platform/MoviePlayerController.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeKeeper.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmor;
using velmor::test::settle;
using velmor::test::waitFor;

namespace {

class VolumeStore : public ::testing::Test {
  protected:
    UserDefaults::Options options() const {
        UserDefaults::Options o;
        o.settingsFilePath = m_dir.filePath(QStringLiteral("settings.ini"));
        o.tokenFilePath = m_dir.filePath(QStringLiteral("private/token"));
        o.tokenStore = UserDefaults::TokenStoreKind::File;
        return o;
    }
    // What the settings file holds, as a later start would read it.
    QVariant storedVolume() const {
        return QSettings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
            .value("volume");
    }
    static std::unique_ptr<MoviePlayerController> makePlayer() {
        return std::make_unique<MoviePlayerController>(
            [](QString *) { return std::make_unique<velmor::test::ScriptedPlayerBackend>(); });
    }

    QTemporaryDir m_dir;
};

TEST_F(VolumeStore, ChangesAreWrittenAtMostOnceASecondAndTheLastOneOnTheWayOut) {
    UserDefaults defaults(options());
    auto player = makePlayer();
    player->keepVolumeIn(defaults);
    EXPECT_EQ(player->volume(), 1.0) << "nothing stored yet";

    // A drag: many changes, none written at once.
    for (double v = 0.9; v > 0.45; v -= 0.1)
        player->setVolume(v);
    EXPECT_FALSE(storedVolume().isValid());
    ASSERT_TRUE(waitFor([&] { return storedVolume().isValid(); }, 3000));
    EXPECT_NEAR(storedVolume().toDouble(), 0.5, 1e-9);

    // The next change waits for its own second; going away writes it at once.
    player->setVolume(0.3);
    settle(200);
    EXPECT_NEAR(storedVolume().toDouble(), 0.5, 1e-9);
    player.reset();
    EXPECT_NEAR(storedVolume().toDouble(), 0.3, 1e-9);

    auto next = makePlayer();
    next->keepVolumeIn(defaults);
    EXPECT_NEAR(next->volume(), 0.3, 1e-9);
}

TEST_F(VolumeStore, AStoredValueThatIsNoVolumeLeavesTheVolumeAlone) {
    for (const char *stored : {"loud", "1.5", "-0.1", "nan"}) {
        SCOPED_TRACE(stored);
        UserDefaults defaults(options());
        defaults.setString(QString::fromLatin1(stored), VolumeKeeper::kVolumeKey);
        auto player = makePlayer();
        player->setVolume(0.6);
        player->keepVolumeIn(defaults);
        EXPECT_EQ(player->volume(), 0.6);
        player.reset();
        EXPECT_EQ(storedVolume().toString(), QString::fromLatin1(stored)) << "nothing changed";
    }
}

} // namespace
