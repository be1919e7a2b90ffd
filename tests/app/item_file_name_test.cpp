// Cache file names of ids too long for a file name: every id can be cached, no two ids share a
// file, and ids that were short enough keep the names their cached files already have.
#include "model/ItemFileName.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace velmor;

namespace {

QString repeated(const QString &piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Valid UTF-8 that decodes to text without replacement characters: no sequence was cut.
bool isWholeUtf8(const QString &name) {
    const QByteArray bytes = name.toUtf8();
    const QString decoded = QString::fromUtf8(bytes);
    return decoded.toUtf8() == bytes && !decoded.contains(QChar::ReplacementCharacter);
}

TEST(ItemFileName, IdsThatFitKeepTheirNamesAtTheLimit) {
    struct Case {
        const char *what;
        QString id, name;
    };
    const QString longestPlain = repeated("a", kMaxItemFileNameBytes);
    // 117 bytes become "~" and 234 hex digits: the longest hex name.
    const QString longestHex = repeated("/", 117);
    const Case cases[] = {
        {"short id", "1234_3", "1234_3"},
        {"short id that needs hex", "a/b", "~612f62"},
        {"longest plain id", longestPlain, longestPlain},
        {"longest id that needs hex", longestHex, "~" + repeated("2f", 117)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileNameForItemId(c.id), c.name);
        EXPECT_EQ(itemIdFromFileName(c.name), c.id);
    }
}

TEST(ItemFileName, AnIdTooLongForAFileNameStillNamesACacheFile) {
    struct Case {
        const char *what;
        QString id;
        QString readableStart; // what the name starts with
    };
    const QString cyrillic = QString::fromUtf8("трек");
    const Case cases[] = {
        {"plain id one byte over", repeated("a", kMaxItemFileNameBytes + 1), repeated("a", 171)},
        {"id needing hex one byte over", repeated("/", 118), repeated("_", 118)},
        {"plain id of 4000 bytes", repeated("x", 4000), repeated("x", 171)},
        // Two bytes per letter after an odd start: a cut at the byte budget would split one.
        {"Cyrillic id", "a" + repeated(cyrillic, 200), "a" + repeated(cyrillic, 21) + "т"},
        {"hostile id", "../" + repeated("x", 300), "___" + repeated("x", 168)},
        {"id with four-byte characters", repeated(QString::fromUtf8("😀"), 100), repeated("_", 100)},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = fileNameForItemId(c.id);
        EXPECT_LE(name.toUtf8().size(), kMaxItemFileNameBytes);
        EXPECT_TRUE(isWholeUtf8(name));
        EXPECT_TRUE(name.startsWith(c.readableStart + "~")) << name.toStdString();
        EXPECT_FALSE(name.contains('/'));
        EXPECT_EQ(itemIdFromFileName(name), std::nullopt) << "a digest cannot be undone";

        // The cache's writer goes through a longer temporary name: both must be possible.
        AtomicFile file(QDir(folder.path()).filePath(name + ".mp3"));
        ASSERT_TRUE(file.open()) << file.temporaryPath().toStdString();
        ASSERT_TRUE(file.write(QByteArray("ID3")));
        EXPECT_TRUE(file.commit());
        EXPECT_TRUE(QFile::exists(file.finalPath()));
    }
}

TEST(ItemFileName, LongIdsThatShareTheirStartGetDistinctNames) {
    const QString start = repeated("7", 300);
    const QString ids[] = {start + "a",  start + "b", start + "a/",
                           start + "a_", "~" + start, "_" + start};
    std::set<QString> names;
    for (const QString &id : ids)
        names.insert(fileNameForItemId(id));
    EXPECT_EQ(names.size(), std::size(ids));
}

} // namespace
