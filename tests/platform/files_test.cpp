// Addresses, keyed archives, paths and atomic writes.
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/Url.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace velmor;
using namespace std::chrono_literals;

namespace {

// A file that can't be opened and an empty one both give an empty array, so a comparison proves
// something only when the expected contents are not empty.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The hidden flag matters: temporary files of an atomic write start with a dot, and without it the
// checks for leftovers would pass without seeing them.
QStringList leftoversIn(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(Url, TextThatDoesNotParseGivesNone) {
    // The refused rows each break one thing: no text, a raw space in the host, a percent sign
    // without two hex digits, an unclosed IPv6 bracket, and a port above 65535.
    const struct {
        const char *text;
        bool parses;
    } cases[] = {
        {"https://music.velmor.example/tracks/1?x=%D0%B0", true},
        {"https://127.0.0.1:8443/get-mp3/abc/123", true},
        {"file:///cache/thumbnails/1.png", true},
        {"relative/path", true}, // a reference that parses; fetching it is refused elsewhere
        {"", false},
        {"https://exa mple.com/", false},
        {"https://host/%zz", false},
        {"https://[::1/", false},
        {"http://host:99999999/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Url::fromString(QString::fromUtf8(c.text)).has_value(), c.parses) << c.text;
}

TEST(Url, FilePathBecomesAnAbsoluteFileUrl) {
    // The relative path has a space and non-Latin letters, so it tests both resolving against the
    // current directory and the encoding that toString() must apply.
    const Url url = Url::fromFilePath(QStringLiteral("some dir/трек.mp3"));
    EXPECT_TRUE(url.isFileUrl());
    EXPECT_EQ(url.toLocalFile(),
              QDir::current().absoluteFilePath(QStringLiteral("some dir/трек.mp3")));
    auto again = Url::fromString(url.toString()); // percent-encoded, so it parses strictly
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->toLocalFile(), url.toLocalFile());
}

TEST(KeyedArchive, EveryKindSurvivesTheRoundTrip) {
    KeyedArchive archive;
    archive.encodeString(QStringLiteral("title"), QString::fromUtf8("Моя волна"));
    // A string without a value is not stored as an empty one: its key must be missing from the
    // restored archive, as contains() checks below.
    archive.encodeString(QStringLiteral("coverUri"), std::nullopt);
    archive.encodeInteger(QStringLiteral("uid"), -2147483648LL);
    archive.encodeInteger(QStringLiteral("albumId"),
                          9007199254740993LL); // beyond a double's exact range
    archive.encodeBool(QStringLiteral("hasFile"), true);
    archive.encodeDouble(QStringLiteral("ratio"), 0.1);
    // The length is given because the data holds a zero byte: counted as a C string it would end
    // after 4 bytes and lose the last two.
    archive.encodeBytes(QStringLiteral("coverImage"), QByteArray("\x89PNG\0\1", 6));

    auto restored = KeyedArchive::fromBytes(archive.toBytes());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->decodeString(QStringLiteral("title")), QString::fromUtf8("Моя волна"));
    EXPECT_FALSE(restored->contains(QStringLiteral("coverUri")));
    EXPECT_EQ(restored->decodeString(QStringLiteral("coverUri")), std::nullopt);
    EXPECT_EQ(restored->decodeInteger(QStringLiteral("uid")), -2147483648LL);
    EXPECT_EQ(restored->decodeInteger(QStringLiteral("albumId")), 9007199254740993LL);
    EXPECT_TRUE(restored->decodeBool(QStringLiteral("hasFile")));
    // Exact equality is meant: 0.1 has no exact binary form, so passing it through a float or a
    // rounded text would change it.
    EXPECT_EQ(restored->decodeDouble(QStringLiteral("ratio")), 0.1);
    EXPECT_EQ(restored->decodeBytes(QStringLiteral("coverImage")), QByteArray("\x89PNG\0\1", 6));
    // Absent keys and keys of another kind decode as zero or none.
    EXPECT_EQ(restored->decodeInteger(QStringLiteral("missing")), 0);
    EXPECT_FALSE(restored->decodeBool(QStringLiteral("title")));
    EXPECT_EQ(restored->decodeString(QStringLiteral("uid")), std::nullopt);
    EXPECT_EQ(restored->decodeBytes(QStringLiteral("title")), std::nullopt);
}

TEST(KeyedArchive, BytesThatAreNotAnArchiveGiveNone) {
    KeyedArchive archive;
    archive.encodeString(QStringLiteral("itemId"), QStringLiteral("1234_3"));
    archive.encodeInteger(QStringLiteral("itemType"), 3);
    const QByteArray good = archive.toBytes();
    // Shows that the undamaged bytes are readable, so the refusals below come from the damage and
    // not from a bad starting point.
    ASSERT_TRUE(KeyedArchive::fromBytes(good).has_value());

    // Being readable CBOR is not enough. The array, the nested map and the integer key are all
    // well formed, yet don't fit a flat map from text keys to plain values. The last row is a good
    // archive plus one byte, so the reader must also check that it used up all its input.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not cbor at all")},
        {"an array", QByteArray::fromHex("820102")},
        {"a nested map", QByteArray::fromHex("a16161a0")},       // {"a": {}}
        {"an integer key", QByteArray::fromHex("a10101")},       // {1: 1}
        {"a tagged value", QByteArray::fromHex("a16161c11a00")}, // {"a": 1(...)} cut
        {"a key twice", QByteArray::fromHex("a2616101616102")},  // {"a": 1, "a": 2}
        {"bytes after the map", good + QByteArray(1, '\0')},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(KeyedArchive::fromBytes(c.bytes).has_value()) << c.what;
    // Tries every proper prefix, from no bytes to one short of the whole. A reader that returned
    // the entries it had found before the cut would fail here.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(KeyedArchive::fromBytes(good.left(n)).has_value())
            << "cut to " << n << " bytes";
}

TEST(Files, PathsJoinWithOneSeparator) {
    // Separators at the seam collapse into one, however many each side brings. An empty side adds
    // none: "" and "c" stay the relative "c", and "/a" with "" gets no trailing slash. Separators
    // inside the component are kept.
    const struct {
        const char *path, *component, *joined;
    } cases[] = {
        {"/a/b", "c", "/a/b/c"},
        {"/a/b/", "c", "/a/b/c"},
        {"/a/b//", "/c", "/a/b/c"},
        {"", "c", "c"},
        {"/", "c", "/c"},
        {"/a", "", "/a"},
        {"/a", "c/d.png", "/a/c/d.png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Files::appendingPathComponent(QString::fromUtf8(c.path),
                                                QString::fromUtf8(c.component)),
                  QString::fromUtf8(c.joined))
            << c.path << " + " << c.component;
}

TEST(Files, DirectoriesAreMadeWithTheirParentsAndExistingOnesAreFine) {
    QTemporaryDir root;
    // Only the root exists at this point, so the first createDirectory() call has two levels to
    // make.
    const QString nested = root.filePath(QStringLiteral("cache/thumbnails"));
    EXPECT_FALSE(Files::fileExists(nested));
    EXPECT_TRUE(Files::createDirectory(nested));
    EXPECT_TRUE(Files::createDirectory(nested)); // again: harmless
    EXPECT_TRUE(Files::fileExists(nested));
    ASSERT_TRUE(Files::writeAtomically(root.filePath(QStringLiteral("plain")), "x"));
    EXPECT_FALSE(Files::createDirectory(
        root.filePath(QStringLiteral("plain/below")))); // a file is in the way
    EXPECT_FALSE(Files::fileExists(root.filePath(QStringLiteral("absent"))));
}

TEST(Files, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("1234_3.png"));
    ASSERT_TRUE(Files::writeAtomically(path, "first"));
    // The second write goes through the overload that takes an address, so one test covers both
    // overloads as well as replacing an existing file.
    ASSERT_TRUE(Files::writeAtomically(Url::fromFilePath(path), "second"));
    EXPECT_EQ(readAll(path), "second");
    // The listing includes hidden files, so a temporary file that outlived either write would make
    // it longer than one name.
    EXPECT_EQ(leftoversIn(root.path()), QStringList{QStringLiteral("1234_3.png")});
    // The address itself parses, which is why it can be dereferenced; the refusal has to come from
    // writeAtomically(), as it isn't a file address.
    EXPECT_FALSE(
        Files::writeAtomically(*Url::fromString(QStringLiteral("https://127.0.0.1/x")), "no"));
    // The writer doesn't create missing parents, so callers need createDirectory() first.
    EXPECT_FALSE(Files::writeAtomically(root.filePath(QStringLiteral("missing/dir/file")), "no"));
}

TEST(Files, WriterKilledHalfWayLeavesTheFinalNameAbsentOrOld) {
    for (const bool hadOldFile : {false, true}) {
        SCOPED_TRACE(hadOldFile ? "over an old file" : "no old file");
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("track.mp3"));
        if (hadOldFile) {
            ASSERT_TRUE(Files::writeAtomically(path, "old contents"));
        }

        // The writer needs a process of its own, since SIGKILL would otherwise end the test run as
        // well.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AtomicFile file(path);
            // The child must leave through _exit() on every path. Returning would run the
            // destructor of its copy of the temporary directory, deleting the files the parent
            // inspects, and would carry on with the remaining tests in a second process.
            if (!file.open())
                _exit(2);
            // The sleeps alone add up to 1000 times 10 ms, or 10 seconds, while the parent polls
            // for about 5 at 500 times 10 ms. So commit() should still be far off when the kill
            // comes.
            for (int i = 0; i < 1000; ++i) { // a slow writer: far longer than the parent waits
                file.write("0123456789", 10);
                usleep(10000);
            }
            file.commit();
            _exit(0);
        }
        // Wait until the child has written part of its file, then kill it mid-way.
        bool partWritten = false;
        for (int i = 0; i < 500 && !partWritten; ++i) {
            // Thirty bytes are three of the child's writes. Waiting for them on disk shows that
            // the kill lands after data was written, not before the file was even opened.
            for (const QString &name : leftoversIn(root.path()))
                if (name.endsWith(QStringLiteral(".part")) &&
                    QFileInfo(root.filePath(name)).size() >= 30)
                    partWritten = true;
            std::this_thread::sleep_for(10ms);
        }
        // SIGKILL can't be caught, so no clean-up runs in the child, much as in a sudden crash.
        kill(child, SIGKILL);
        int status = 0;
        // Reaps the child and makes sure it has stopped writing before the directory is examined.
        // The assertions come after this, so a failed one leaves no child running.
        waitpid(child, &status, 0);
        ASSERT_TRUE(partWritten);
        // Tells a killed child from one that ended by itself, either with code 2 because open()
        // failed or with 0 after commit(). In both of those cases the checks below would prove
        // nothing.
        ASSERT_TRUE(WIFSIGNALED(status));

        if (hadOldFile)
            EXPECT_EQ(readAll(path), "old contents");
        else
            EXPECT_FALSE(QFileInfo::exists(path));
        // What is left is a hidden temporary file, never something that a cache lookup finds.
        for (const QString &name : leftoversIn(root.path()))
            EXPECT_TRUE(name == QStringLiteral("track.mp3") ||
                        (name.startsWith(QStringLiteral(".track.mp3.")) &&
                         name.endsWith(QStringLiteral(".part"))))
                << name.toStdString();
    }
}
