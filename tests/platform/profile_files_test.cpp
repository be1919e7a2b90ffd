// The files the client keeps in its profile: each one replaced, never written through a link
// found in its place; damaged settings set aside with one warning; a token file read only as
// far as a token goes; a state file that cannot be written warned about once.
#include "../app/LoggedLines.h"
#include "WaitFor.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/StateFile.h"
#include "platform/StateFileWriter.h"
#include "platform/UserDefaults.h"

#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace velmor;
using velmor::test::LoggedLines;
using velmor::test::waitFor;

namespace {

// Runs the profile's writers against real files in a temporary folder, then checks what lies on
// disk, what a second object reads back and how many warnings LoggedLines caught. A restart is
// played by letting one UserDefaults go out of scope and building another on the same paths.
// Settings are read right after construction, but the token needs loadAndWait() first, and
// waitForTokenWrites() after a change before its file is looked at. LoggedLines has to exist
// before the step whose warnings are counted.
constexpr int kTokenStoreTimeoutMs = 20000;

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also fails
// when the file is gone.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT_ macros need that. A failed one leaves only this helper, and the
// calling test goes on with its next line.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// lstat() looks at the path itself. With stat() a link to a regular file would pass, and the link
// test could not tell a replaced link from one still in place.
bool isRegularFile(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Two objects built from the same dir share their files, which is what lets a test play a restart.
// The File store keeps the token inside the temporary folder too.
UserDefaults::Options fileStoreOptions(const QTemporaryDir &dir) {
    UserDefaults::Options o;
    o.settingsFilePath = dir.filePath(QStringLiteral("profile/settings.ini"));
    o.tokenFilePath = dir.filePath(QStringLiteral("profile/private/token"));
    o.tokenStore = UserDefaults::TokenStoreKind::File;
    return o;
}

void loadAndWait(UserDefaults &defaults) {
    defaults.load();
    ASSERT_TRUE(waitFor([&] { return defaults.isLoaded(); }, kTokenStoreTimeoutMs));
}

// A token change reaches the disk later than setToken() returns, so the token file may be examined
// only after this.
void waitForTokenWrites(UserDefaults &defaults) {
    ASSERT_TRUE(waitFor([&] { return !defaults.hasPendingTokenWrite(); }, kTokenStoreTimeoutMs));
}

} // namespace

// Run as root, a write through a link planted in the profile could replace any file of the
// system: each writer of the profile meets one here, pointing at a file outside it.
TEST(ProfileFiles, ALinkInAFilesPlaceIsReplacedAndItsTargetLeftAsItWas) {
    // Each writer starts from the same link and is judged by the same checks below. relativePath
    // names the place where the link is planted, and write must end up writing exactly there.
    const struct {
        const char *name;
        const char *relativePath;
        std::function<void(const QTemporaryDir &, const QString &path)> write;
    } writers[] = {
        {"settings", "profile/settings.ini",
         [](const QTemporaryDir &dir, const QString &) {
             // The object is gone when the lambda returns, so whatever it has to save must be on
             // disk by the checks that follow.
             UserDefaults defaults(fileStoreOptions(dir));
             defaults.setInteger(42, QStringLiteral("uid"));
         }},
        {"token file", "profile/private/token",
         [](const QTemporaryDir &dir, const QString &) {
             UserDefaults defaults(fileStoreOptions(dir));
             loadAndWait(defaults);
             // The target holds "precious", a short text without a line break, so following the
             // link would give a token here instead of none.
             EXPECT_EQ(defaults.token(), std::nullopt) << "the link's target was read as a token";
             defaults.setToken(QStringLiteral("token-of-ours"));
             waitForTokenWrites(defaults);
         }},
        {"queue and outbox", "profile/queue.cbor",
         [](const QTemporaryDir &, const QString &path) {
             EXPECT_TRUE(StateFile(path, QStringLiteral("test"), 1)
                             .write(QCborMap{{QStringLiteral("items"), 3}}));
         }},
        {"cache file", "profile/cache/images/1.jpg",
         [](const QTemporaryDir &, const QString &path) {
             EXPECT_TRUE(Files::writeAtomically(path, "cover bytes"));
         }},
    };
    for (const auto &writer : writers) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside/system-file"));
        writeFile(outside, "precious");
        const QString path = dir.filePath(QString::fromUtf8(writer.relativePath));
        // QFile::link() creates no folders, so the parent of the link has to be there first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::link(outside, path));

        LoggedLines log;
        writer.write(dir, path);
        EXPECT_EQ(readAll(outside), "precious");
        // Together with the unchanged target this shows that the link itself was replaced. An
        // untouched target alone would also fit a writer that wrote nothing.
        EXPECT_TRUE(isRegularFile(path));
        // At least one, not exactly one: a writer that meets the link both when reading and when
        // writing may mention it twice.
        EXPECT_GE(log.warningsWith(QStringLiteral("link")), 1u);
    }
}

TEST(ProfileFiles, LinkedSettingsAreNotReadAndTheirNewFileKeepsOnlyOurValues) {
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("elsewhere.ini"));
    writeFile(outside, "[General]\nuid=99\napiBase=https://elsewhere.example/\n");
    QDir().mkpath(dir.filePath(QStringLiteral("profile")));
    ASSERT_TRUE(QFile::link(outside, dir.filePath(QStringLiteral("profile/settings.ini"))));
    {
        UserDefaults defaults(fileStoreOptions(dir));
        // 0 is what a missing integer gives, while 99 would mean that the file behind the link was
        // read.
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("uid")), 0);
        defaults.setInteger(7, QStringLiteral("uid"));
    }
    UserDefaults restarted(fileStoreOptions(dir));
    EXPECT_EQ(restarted.integerForKey(QStringLiteral("uid")), 7);
    // apiBase stood only in the linked file. Finding it now would mean that foreign values were
    // copied into the new settings along with uid.
    EXPECT_EQ(restarted.stringForKey(QStringLiteral("apiBase")), std::nullopt);
}

TEST(ProfileFiles, DamagedSettingsAreKeptAsideWithOneWarningAndTheStartUsesDefaults) {
    // 2 MiB of bytes from 0 to 250 in a scattered order: index 0 gives 0, index 1 gives 7919 % 251
    // = 138 and index 2 gives 25. The pattern makes a lost or shifted part show up in the
    // comparison with the copy set aside.
    QByteArray huge(2 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < huge.size(); ++i)
        huge[i] = char((i * 7919) % 251);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"far larger than settings", huge},
        {"a section header that never closes", "[General\nuid=5\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("profile/settings.ini"));
        writeFile(path, c.bytes);
        // Lives through both starts below, so the second count covers the restart as well.
        LoggedLines log;
        {
            UserDefaults defaults(fileStoreOptions(dir));
            EXPECT_EQ(defaults.integerForKey(QStringLiteral("uid")), 0);
            defaults.setInteger(11, QStringLiteral("uid"));
        }
        // Has to stop the case when it fails, because the next line reads element 0.
        ASSERT_EQ(log.warnings().size(), 1u);
        EXPECT_TRUE(log.warnings()[0].contains(QStringLiteral("settings.ini.damaged")));
        EXPECT_EQ(readAll(path + QStringLiteral(".damaged")), c.bytes); // nothing of it lost
        // A new file with one integer takes a few dozen bytes. Anything near 2 MiB would mean that
        // the damaged contents were carried along.
        EXPECT_LT(QFileInfo(path).size(), 100);

        UserDefaults restarted(fileStoreOptions(dir)); // the next start meets it no more
        EXPECT_EQ(restarted.integerForKey(QStringLiteral("uid")), 11);
        EXPECT_EQ(log.warnings().size(), 1u);
    }
}

TEST(ProfileFiles, AFolderInTheSettingsPlaceIsReportedOnceAndValuesLastTheRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("profile/settings.ini"))));
    LoggedLines log;
    UserDefaults defaults(fileStoreOptions(dir));
    // Five changes meet the same folder, yet only one warning may come of them. The last value, 5,
    // is still answered from memory.
    for (int uid = 1; uid <= 5; ++uid)
        defaults.setInteger(uid, QStringLiteral("uid"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("uid")), 5);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_TRUE(log.warnings()[0].contains(QStringLiteral("folder")));
    EXPECT_TRUE(
        QFileInfo(dir.filePath(QStringLiteral("profile/settings.ini"))).isDir()); // never removed
}

TEST(ProfileFiles, TheTokenFileGivesATokenOnlyWhenOneCouldBeSent) {
    // A line end after the token is dropped, so "tok-1234\n" gives "tok-1234". A break in the
    // middle rejects the whole file: "tok-12\n34" must not come out as "tok-12".
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<QString> token;
    } cases[] = {
        {"a token and a line end", "tok-1234\n", QStringLiteral("tok-1234")},
        {"a line break inside", "tok-12\n34", std::nullopt},
        {"a carriage return inside", "tok-12\r34", std::nullopt},
        {"more than any token", QByteArray(64 * 1024, 'a'), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("profile/private/token")), c.bytes);
        UserDefaults defaults(fileStoreOptions(dir));
        loadAndWait(defaults);
        EXPECT_EQ(defaults.token(), c.token);
    }
}

TEST(ProfileFiles, ATokenThatCouldNotBeSentIsNotKept) {
    QTemporaryDir dir;
    UserDefaults defaults(fileStoreOptions(dir));
    loadAndWait(defaults);
    // A good token is stored first, so that the refused one has a file to remove. Without it the
    // check for a missing file would hold from the start.
    defaults.setToken(QStringLiteral("good-token"));
    waitForTokenWrites(defaults);
    LoggedLines log;
    defaults.setToken(QStringLiteral("bad\r\nX-Injected: 1"));
    // Checked before the wait: the refusal shows at once in memory, and the old token is not kept
    // in its place.
    EXPECT_EQ(defaults.token(), std::nullopt);
    waitForTokenWrites(defaults);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("profile/private/token"))));
    EXPECT_EQ(log.warningsWith(QStringLiteral("cannot be sent")), 1u);
}

// A full disk or a folder in the file's place fails every write of the queue, which is written
// again at each change: one warning and one notice for the listener, not one a second.
TEST(ProfileFiles, AStateFileThatCannotBeWrittenWarnsOnceUntilItIsWrittenAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.cbor"));
    // The folder inside makes the obstacle one that neither a rename over it nor a plain rmdir can
    // clear.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/in-the-way")));
    int notices = 0;
    QObject context;
    // The observer writes to notices and path by reference. The context is declared after both and
    // so is destroyed before them, which ends the observer on the shared center in time.
    NotificationCenter::defaultCenter().addObserver(
        StateFileWriter::kWriteFailedNotification, nullptr, &context,
        [&](const Notification &notification) {
            ++notices;
            EXPECT_EQ(notification.userInfo.value(QStringLiteral("path")).toString(), path);
        });
    StateFileWriter writer(StateFile(path, QStringLiteral("test"), 1));
    LoggedLines log;
    uint64_t number = 0;
    // The number goes on rising over all three calls: 1 to 5, then 6 and 7, then 8 to 10. No write
    // repeats the number of an earlier one.
    auto writeSome = [&](int count) {
        for (int i = 0; i < count; ++i)
            writer.writeNow(++number, [] {
                return QCborValue(QCborMap{{QStringLiteral("items"), 1}});
            });
    };
    writeSome(5);
    EXPECT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(notices, 1);

    ASSERT_TRUE(QDir(path).removeRecursively()); // room again
    // Success is silent, so the count stays at 1, but it ends the run of failures and lets the
    // next failure speak again.
    writeSome(2);
    EXPECT_TRUE(isRegularFile(path));
    EXPECT_EQ(log.warnings().size(), 1u);

    // The file has to go first, because mkpath() cannot make a folder where a file stands.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/in-the-way"))); // and failing once more
    writeSome(3);
    EXPECT_EQ(log.warnings().size(), 2u);
    EXPECT_EQ(notices, 2);
}
