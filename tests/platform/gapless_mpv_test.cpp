// Gapless playback on the real mpv engine: pieces of one continuous chord, each handed to the
// player ahead of its turn, come out of the engine joined, with no silence at the joins. The
// output goes to a raw file; the gapless benchmark reports the exact figures.
#include "GaplessCapture.h"
#include "MediaGenerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmor;

namespace {

constexpr int kRate = 44100;
constexpr double kPieceSeconds = 1.5;

QString writeFile(const QTemporaryDir &dir, const QString &name, const std::string &bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
        return {};
    return path;
}

// A piece of a 440 Hz tone encoded on its own, its Info frame dropped, and with it the
// encoder's delay and padding: a 128 kbit/s frame at 44.1 kHz, 417 bytes, or 418 with its
// padding bit.
QString writePieceWithoutGaplessInfo(const QTemporaryDir &dir, int index) {
    ToneSpec tone{.seconds = kPieceSeconds, .frequencyHz = 440};
    tone.isGaplessPiece = true;
    tone.pieceStartSeconds = index * kPieceSeconds;
    std::string bytes = makeMp3(tone);
    const bool padded = bytes.size() > 2 && (static_cast<unsigned char>(bytes[2]) & 0x02);
    bytes.erase(0, padded ? 418 : 417);
    return writeFile(dir, QStringLiteral("piece-%1.mp3").arg(index), bytes);
}

// The stand-in's gapless album (its short cut), played track after track, comes out of the
// engine as the whole stream does in one go: no silence at the joins, and not a sample changed.
TEST(GaplessMpv, TheGaplessAlbumPlayedInTurnIsTheWholeStreamSampleForSample) {
    QString error;
    ASSERT_TRUE(MpvModule::shared().ensureLoaded(&error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const GaplessAlbumRecipe recipe = standInGaplessAlbum(true);
    const GaplessAlbum album = makeGaplessAlbum(recipe.tone, recipe.pieceSeconds);
    QStringList files;
    for (const std::string &piece : album.pieces)
        files << writeFile(dir, QStringLiteral("piece-%1.mp3").arg(files.size()), piece);
    const QString whole = writeFile(dir, QStringLiteral("whole.mp3"), album.whole);
    ASSERT_FALSE(files.contains(QString()) || whole.isEmpty());

    const test::Capture capture =
        test::captureThroughPlayer(files, dir.filePath(QStringLiteral("out.raw")));
    ASSERT_TRUE(capture.error.isEmpty()) << capture.error.toStdString();
    EXPECT_EQ(capture.finishes, static_cast<int>(files.size()));
    EXPECT_EQ(capture.handedOver, static_cast<int>(files.size()) - 1);
    const test::Capture reference =
        test::captureThroughPlayer({whole}, dir.filePath(QStringLiteral("whole.raw")));
    ASSERT_TRUE(reference.error.isEmpty()) << reference.error.toStdString();

    size_t join = 0;
    for (size_t i = 0; i + 1 < album.pieceSamples.size(); ++i) {
        join += album.pieceSamples[i];
        SCOPED_TRACE(join);
        const test::JoinFigures figures =
            test::measureJoin(capture.samples, join - kRate / 10, join + kRate / 10, kRate);
        EXPECT_LT(figures.longestSilenceMs, 20.0);
    }
    ASSERT_EQ(capture.samples.size(), reference.samples.size());
    size_t differing = 0;
    for (size_t i = 0; i < capture.samples.size(); ++i)
        differing += capture.samples[i] != reference.samples[i];
    EXPECT_EQ(differing, 0u);
}

// The fault the test above is there to catch: pieces without the encoder's delay and padding
// leave silence at the join, which the measurement sees.
TEST(GaplessMpv, PiecesWithoutTheirGaplessInformationLeaveSilenceTheMeasurementSees) {
    QString error;
    ASSERT_TRUE(MpvModule::shared().ensureLoaded(&error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList files = {writePieceWithoutGaplessInfo(dir, 0),
                               writePieceWithoutGaplessInfo(dir, 1)};
    test::Capture capture =
        test::captureThroughPlayer(files, dir.filePath(QStringLiteral("out.raw")));
    ASSERT_TRUE(capture.error.isEmpty()) << capture.error.toStdString();
    const test::JoinFigures whole =
        test::measureJoin(capture.samples, kRate / 10, capture.samples.size() - kRate / 10, kRate);
    EXPECT_GT(whole.longestSilenceMs, 10.0);
}

} // namespace
