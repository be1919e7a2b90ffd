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
    const QString longestPlain = repeated(QStringLiteral("a"), kMaxItemFileNameBytes);
    // 117 bytes become "~" and 234 hex digits: the longest hex name.
    const QString longestHex = repeated(QStringLiteral("/"), 117);
    const Case cases[] = {
        {"short id", QStringLiteral("1234_3"), QStringLiteral("1234_3")},
        {"short id that needs hex", QStringLiteral("a/b"), QStringLiteral("~612f62")},
        {"longest plain id", longestPlain, longestPlain},
        {"longest id that needs hex", longestHex,
         QStringLiteral("~") + repeated(QStringLiteral("2f"), 117)},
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
        {"plain id one byte over", repeated(QStringLiteral("a"), kMaxItemFileNameBytes + 1),
         repeated(QStringLiteral("a"), 171)},
        {"id needing hex one byte over", repeated(QStringLiteral("/"), 118),
         repeated(QStringLiteral("_"), 118)},
        {"plain id of 4000 bytes", repeated(QStringLiteral("x"), 4000),
         repeated(QStringLiteral("x"), 171)},
        // Two bytes per letter after an odd start: a cut at the byte budget would split one.
        {"Cyrillic id", QStringLiteral("a") + repeated(cyrillic, 200),
         QStringLiteral("a") + repeated(cyrillic, 21) + QStringLiteral("т")},
        {"hostile id", QStringLiteral("../") + repeated(QStringLiteral("x"), 300),
         QStringLiteral("___") + repeated(QStringLiteral("x"), 168)},
        {"id with four-byte characters", repeated(QString::fromUtf8("😀"), 100),
         repeated(QStringLiteral("_"), 100)},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = fileNameForItemId(c.id);
        EXPECT_LE(name.toUtf8().size(), kMaxItemFileNameBytes);
        EXPECT_TRUE(isWholeUtf8(name));
        EXPECT_TRUE(name.startsWith(c.readableStart + QStringLiteral("~"))) << name.toStdString();
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_EQ(itemIdFromFileName(name), std::nullopt) << "a digest cannot be undone";

        // The cache's writer goes through a longer temporary name: both must be possible.
        AtomicFile file(QDir(folder.path()).filePath(name + QStringLiteral(".mp3")));
        ASSERT_TRUE(file.open()) << file.temporaryPath().toStdString();
        ASSERT_TRUE(file.write(QByteArray("ID3")));
        EXPECT_TRUE(file.commit());
        EXPECT_TRUE(QFile::exists(file.finalPath()));
    }
}

TEST(ItemFileName, LongIdsThatShareTheirStartGetDistinctNames) {
    const QString start = repeated(QStringLiteral("7"), 300);
    const QString ids[] = {start + QStringLiteral("a"),  start + QStringLiteral("b"),
                           start + QStringLiteral("a/"), start + QStringLiteral("a_"),
                           QStringLiteral("~") + start,  QStringLiteral("_") + start};
    std::set<QString> names;
    for (const QString &id : ids)
        names.insert(fileNameForItemId(id));
    EXPECT_EQ(names.size(), std::size(ids));
}

} // namespace
