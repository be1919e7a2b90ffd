// The play queue's file: what comes back of each item, files that are no good, and a writer
// killed (SIGKILL) in the middle of its writes.
#include "LoggedLines.h"
#include "SpawnedProgram.h"
#include "model/Item.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/StateFile.h"
#include "playback/QueueArchive.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmor;
using namespace velmor::test;

// Round trips of a queue through QueueArchive: each test writes a file, or damages one, reads it
// back and checks items, place and logged warnings. The kill test starts this same binary again as
// a child; the file path goes in through the environment and the numbers of finished writes come
// back on stdout. Parent and child share stateNumber, so the parent can work out from an item id
// what the child must have written. PrintTo sits in Qt's namespace because gtest finds it by
// argument-dependent lookup on QString.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Built on the first call and removed when the process exits, so the profile directory outlasts
// each single test.
QTemporaryDir &profileDir() {
    static QTemporaryDir dir;
    return dir;
}

// gtest makes a new fixture object for each test, so path() starts out naming a file that does not
// exist yet. The profile is set once, before the first test of the suite.
class QueueFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Profile::setDirectory(profileDir().path()); }
    QString path() const { return m_dir.filePath(QStringLiteral("queue.cbor")); }
    QTemporaryDir m_dir;
};

// Encodes the items one by one and keeps their order, which the current index passed to write()
// refers to.
std::vector<QByteArray> archived(const std::vector<std::shared_ptr<Item>> &items) {
    std::vector<QByteArray> bytes;
    for (const auto &item : items)
        bytes.push_back(QueueArchive::archivedItem(*item));
    return bytes;
}

// A file that cannot be opened gives the same empty bytes as an empty one, so callers first assert
// that the write succeeded.
QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves only this function, not the
// calling test. The bytes reach the file when the QFile closes on return.
void overwrite(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST_F(QueueFile, ItemsComeBackPlayableWithoutTheTokenOrTheThumbnail) {
    QImage thumbnail(4, 4, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    auto streamed = Item::create();
    streamed->setToken(QStringLiteral("secret-token"));
    streamed->setItemId(QStringLiteral("701"));
    streamed->setTitle(QStringLiteral("Песня"));
    streamed->setSubtitle(QStringLiteral("Исполнитель"));
    streamed->setAlbumTitle(QStringLiteral("Альбом"));
    streamed->setAlbumId(17);
    streamed->setDurationMs(215900);
    streamed->setCoverUri(Url::fromString(QStringLiteral("https://covers.example/701/100x100")));
    // A real image is set here so that its absence after the read means something.
    streamed->setCoverImage(thumbnail);
    // An address resolved in the earlier run: it has expired by the next start.
    streamed->setDownloadURL(Url::fromString(QStringLiteral("https://media.example/701.mp3?ts=1")));
    streamed->setHasDownloadURL(true);
    auto cached = Item::create();
    cached->setItemId(QStringLiteral("702"));
    ASSERT_TRUE(Files::writeAtomically(*cached->trackPath(), "ID3 cached"));
    cached->downloadFile({}); // found in the cache: marked as holding its file
    ASSERT_TRUE(cached->hasFile());

    QueueArchive archive(path());
    ASSERT_TRUE(archive.write(archived({streamed, cached}), 1, 42.5));
    // Text is stored readable in the file, as the search for "One" in a later test shows, so a
    // plain byte search would find the token.
    EXPECT_FALSE(contentsOf(path()).contains("secret-token"));

    // Created after the write, so that only what the read logs is counted.
    LoggedLines log;
    QueueArchive::Contents restored = archive.read();
    ASSERT_EQ(restored.items.size(), 2u);
    EXPECT_EQ(restored.current, 1);
    EXPECT_DOUBLE_EQ(restored.positionSeconds, 42.5);
    const Item &first = *restored.items[0];
    EXPECT_EQ(first.itemId(), QStringLiteral("701"));
    EXPECT_EQ(first.title(), QStringLiteral("Песня"));
    EXPECT_EQ(first.subtitle(), QStringLiteral("Исполнитель"));
    EXPECT_EQ(first.albumTitle(), QStringLiteral("Альбом"));
    EXPECT_EQ(first.albumId(), 17);
    EXPECT_EQ(first.durationMs(), 215900) << "the queue's total length needs it";
    EXPECT_EQ(first.coverUri(), streamed->coverUri());
    EXPECT_FALSE(first.token());
    EXPECT_FALSE(first.coverImage());
    EXPECT_FALSE(first.hasDownloadURL());
    EXPECT_FALSE(first.downloadURL());
    EXPECT_TRUE(first.tracksCache()); // unlike a plainly restored item, it can fetch
    const Item &second = *restored.items[1];
    EXPECT_EQ(second.durationMs(), 0);
    EXPECT_TRUE(second.hasFile());
    EXPECT_TRUE(second.hasDownloadURL());
    // The address of a track held on disk does come back, as a file URL, while the streamed item
    // above lost its expiring one.
    EXPECT_EQ(second.downloadURL(), Url::fromFilePath(*cached->trackPath()));
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(QueueFile, AMissingFileIsAnEmptyQueueWithoutAWarning) {
    LoggedLines log;
    QueueArchive::Contents restored = QueueArchive(path()).read();
    EXPECT_TRUE(restored.items.empty());
    EXPECT_EQ(restored.current, -1);
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(QueueFile, AFileThatIsNoGoodGivesAnEmptyQueueAndOneWarning) {
    auto item = Item::restore(std::nullopt, QStringLiteral("1"), 0, QString(QStringLiteral("One")),
                              QString(), QString(), 0, 0, 0, std::nullopt, std::nullopt, false,
                              false, std::nullopt, std::nullopt, false);
    QueueArchive archive(path());
    // Gives the kind and version in use, so the cases below can write a sound StateFile that is
    // wrong in just one respect.
    const StateFile &file = archive.file();
    struct Case {
        const char *what;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"an empty file", [&] { overwrite(path(), QByteArray()); }},
        {"bytes that are no document",
         [&] { overwrite(path(), QByteArray("not a queue at all\n")); }},
        {"a file cut short",
         [&] {
             // Three items make the file long enough to cut: 300 bytes would keep 200, losing the
             // end.
             ASSERT_TRUE(archive.write(archived({item, item, item}), 0, 3));
             QByteArray whole = contentsOf(path());
             overwrite(path(), whole.left(whole.size() * 2 / 3));
         }},
        {"one byte changed inside",
         [&] {
             ASSERT_TRUE(archive.write(archived({item, item, item}), 0, 3));
             QByteArray bytes = contentsOf(path());
             // "One" becomes "Xne": the length stays the same, so the document's structure still
             // holds and only its content differs. The read has to notice that too.
             const qsizetype at = bytes.indexOf("One");
             ASSERT_GE(at, 0);
             bytes[at] = 'X';
             overwrite(path(), bytes);
         }},
        {"another kind of document",
         [&] {
             ASSERT_TRUE(StateFile(path(), QStringLiteral("velmor.other"), file.version())
                             .write(QCborMap()));
         }},
        {"a newer version",
         [&] {
             ASSERT_TRUE(StateFile(path(), file.kind(), file.version() + 1).write(QCborMap()));
         }},
        {"an item that is not in its archived form",
         [&] {
             // The length 2 is given because the literal contains a zero byte, at which the
             // constructor would otherwise stop. The envelope is sound, so the failure lies in
             // decoding the item.
             ASSERT_TRUE(file.write(QueueArchive::payload({QByteArray("\xff\x00", 2)}, 0, 0)));
         }},
        {"no queue in the payload",
         [&] {
             ASSERT_TRUE(file.write(QCborArray{1, 2, 3}));
         }},
    };
    // Each case replaces the whole file, so none depends on the one before. The log is made after
    // spoiling, which limits the count to one read.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        LoggedLines log;
        QueueArchive::Contents restored = archive.read();
        EXPECT_TRUE(restored.items.empty());
        EXPECT_EQ(restored.current, -1);
        EXPECT_EQ(log.warnings().size(), 1u);
    }
}

// Regression: Next on the last track left the position past the end, and the next start threw
// the whole queue away as damaged.
TEST_F(QueueFile, APositionOutsideTheQueueCostsThePlaceNeverTheItems) {
    std::vector<std::shared_ptr<Item>> items;
    for (const char *id : {"p0", "p1", "p2"})
        items.push_back(Item::restore(std::nullopt, QString::fromLatin1(id), 0, QStringLiteral("T"),
                                      QString(), QString(), 0, 0, 0, std::nullopt, std::nullopt,
                                      false, false, std::nullopt, std::nullopt, false));
    struct Case {
        int current;
        double seconds;
        int restoredCurrent;
        double restoredSeconds;
        size_t warnings;
    };
    // With three items, index 3 or more falls back to the last, 2, and -7 to -1, meaning no
    // current track; both lose the seconds. A negative time alone keeps index 1 and restarts it at
    // 0. The last two cases are valid and log nothing.
    for (const Case &c : {Case{3, 12, 2, 0, 1}, Case{4, 12, 2, 0, 1}, Case{1000000, 5, 2, 0, 1},
                          Case{-7, 5, -1, 0, 1}, Case{1, -3, 1, 0, 1}, Case{1, 12.5, 1, 12.5, 0},
                          Case{-1, 0, -1, 0, 0}}) {
        SCOPED_TRACE(c.current);
        QueueArchive archive(path());
        ASSERT_TRUE(archive.write(archived(items), c.current, c.seconds));
        // The write accepts the bad position as it is; the warning counted here comes from the
        // read.
        LoggedLines log;
        QueueArchive::Contents restored = archive.read();
        ASSERT_EQ(restored.items.size(), 3u);
        EXPECT_EQ(restored.items[2]->itemId(), QStringLiteral("p2"));
        EXPECT_EQ(restored.current, c.restoredCurrent);
        EXPECT_EQ(restored.positionSeconds, c.restoredSeconds);
        EXPECT_EQ(log.warnings().size(), c.warnings);
    }
}

// ---- a writer killed half way ------------------------------------------------------------

// State n of the writer: n % 5 + 1 items named "s<n>-<i>", current n % count, n + 0.5 seconds.
std::vector<QByteArray> stateNumber(int n, int &current) {
    // For n = 7 this gives 7 % 5 + 1 = 3 items, s7-0 to s7-2, with current 7 % 3 = 1 and 7.5
    // seconds. The count is at least 1, so the modulo below is defined and current stays in range.
    const int count = n % 5 + 1;
    std::vector<QByteArray> items;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("s%1-%2").arg(n).arg(i);
        items.push_back(QueueArchive::archivedItem(*Item::restore(
            std::nullopt, id, 0, QStringLiteral("Title of ") + id, QStringLiteral("Artist"),
            QStringLiteral("Album"), n, 0, 0,
            Url::fromString(QStringLiteral("https://covers.example/%1/100x100").arg(id)),
            std::nullopt, false, false, std::nullopt, std::nullopt, false)));
    }
    current = n % count;
    return items;
}

// Which state a restored queue is, or -1 when it is none of them whole.
int stateOf(const QueueArchive::Contents &restored) {
    if (restored.items.empty())
        return -1;
    const QString first = restored.items[0]->itemId().value_or(QString());
    // In "s12-0" the dash is at 3, so two characters from index 1 are taken: "12".
    const int n = first.mid(1, first.indexOf(QLatin1Char('-')) - 1).toInt();
    int current = 0;
    const size_t count = stateNumber(n, current).size();
    if (restored.items.size() != count || restored.current != current ||
        restored.positionSeconds != n + 0.5)
        return -1;
    // Every id carries its state number, so a mix of items from two states is caught here.
    for (size_t i = 0; i < count; ++i)
        if (restored.items[i]->itemId() != QStringLiteral("s%1-%2").arg(n).arg(i))
            return -1;
    return n;
}

// Run only as the child of the test below: writes states 1, 2, 3, ... as fast as it can,
// printing each number once its write has returned, until it is killed.
TEST(QueueFileWriter, DISABLED_WritesUntilKilled) {
    // Without this check, a run that includes disabled tests would never end, as the loop below
    // has no exit of its own.
    const QString path = qEnvironmentVariable("VELMOR_TEST_QUEUE_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "run by QueueFile.AWriterKilledHalfWayLeavesTheLastQueueOrTheOneBefore";
    QueueArchive archive(path);
    for (int n = 1;; ++n) {
        int current = 0;
        std::vector<QByteArray> items = stateNumber(n, current);
        // The number is printed only after the write returns, so the parent can count on every
        // reported state having been written.
        ASSERT_TRUE(archive.write(items, current, n + 0.5));
        std::printf("%d\n", n);
        // Output to a pipe is buffered in blocks; without the flush, numbers would be lost with
        // the killed process and the file would be far ahead of the last report.
        std::fflush(stdout);
    }
}

// The writer is this test program, running only the test above, and killed by its pid.
class Writer {
  public:
    explicit Writer(const QString &path)
        : m_program(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                    {"--gtest_also_run_disabled_tests",
                     "--gtest_filter=QueueFileWriter.DISABLED_WritesUntilKilled"},
                    {"VELMOR_TEST_QUEUE_FILE=" + QFile::encodeName(path).toStdString()}) {}
    bool started() const { return m_program.started(); }
    // Reads what the writer printed until it reported write number atLeast, or ended.
    int readUntil(int atLeast) {
        while (m_lastReported < atLeast) {
            // Asked before the output is taken: if the child ends in between, one more pass still
            // collects its last lines. The other order could miss them.
            const bool running = m_program.isRunning();
            m_pending += m_program.takeOutput();
            size_t newline;
            // Only complete lines are read; a partial one waits in m_pending, so "12" is not
            // mistaken for the start of "123".
            while ((newline = m_pending.find('\n')) != std::string::npos) {
                bool isNumber = false;
                const int n =
                    QByteArray::fromStdString(m_pending.substr(0, newline)).toInt(&isNumber);
                // gtest's own lines in the output are not numbers and are passed over.
                if (isNumber)
                    m_lastReported = std::max(m_lastReported, n);
                m_pending.erase(0, newline + 1);
            }
            if (!running)
                break;
            if (m_lastReported < atLeast)
                m_program.waitForOutput(1000);
        }
        // May be less than atLeast when the child has ended, so callers compare it.
        return m_lastReported;
    }
    // Kills it, and gives whether it died of the kill.
    bool kill() {
        m_program.kill();
        // False if the child had already ended by itself, in which case the round would not have
        // tested an interruption.
        return m_program.terminatingSignal() == SIGKILL;
    }

  private:
    SpawnedProgram m_program;
    std::string m_pending;
    int m_lastReported = 0;
};

// The rounds share one path, so each writer starts again at state 1 over the file the last one
// left.
TEST_F(QueueFile, AWriterKilledHalfWayLeavesTheLastQueueOrTheOneBefore) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Writer writer(path());
        ASSERT_TRUE(writer.started());
        // Killed after a number of writes that differs from round to round, while it writes.
        const int killAfter = 3 + static_cast<int>(QRandomGenerator::global()->bounded(40));
        ASSERT_GE(writer.readUntil(killAfter), killAfter) << "the writer ended on its own";
        ASSERT_TRUE(writer.kill());
        // INT_MAX is never reached, so this drains the output until the process is seen to have
        // ended.
        const int lastReported = writer.readUntil(INT_MAX); // what it printed before it died

        LoggedLines log;
        // With 17 last reported, 17 or 18 is right: write 18 may have finished before its number
        // was printed. A damaged or mixed queue gives -1, which matches neither.
        const int found = stateOf(QueueArchive(path()).read());
        EXPECT_TRUE(log.warnings().empty());
        // The last write reported, or the one under way when the kill came, if its rename landed.
        EXPECT_TRUE(found == lastReported || found == lastReported + 1)
            << "found state " << found << ", last reported " << lastReported;
    }
}

} // namespace
