// Gapless playback on the real mpv engine: pieces of one continuous tone, each handed to the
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

QString writePiece(const QTemporaryDir &dir, int index, bool withGaplessInfo) {
    ToneSpec tone{.seconds = kPieceSeconds, .frequencyHz = 440};
    tone.isGaplessPiece = true;
    tone.pieceStartSeconds = index * kPieceSeconds;
    std::string bytes = makeMp3(tone);
    if (!withGaplessInfo) {
        // Drops the Info frame, and with it the encoder's delay and padding: a 128 kbit/s frame
        // at 44.1 kHz, 417 bytes, or 418 with its padding bit.
        const bool padded = bytes.size() > 2 && (static_cast<unsigned char>(bytes[2]) & 0x02);
        bytes.erase(0, padded ? 418 : 417);
    }
    const QString path = dir.filePath(QStringLiteral("piece-%1.mp3").arg(index));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
        return {};
    return path;
}

TEST(GaplessMpv, PiecesOfOneTonePlayedInTurnJoinWithoutAGap) {
    QString error;
    ASSERT_TRUE(MpvModule::shared().ensureLoaded(&error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList files = {writePiece(dir, 0, true), writePiece(dir, 1, true),
                               writePiece(dir, 2, true)};
    for (const QString &file : files)
        ASSERT_FALSE(file.isEmpty());

    test::Capture capture =
        test::captureThroughPlayer(files, dir.filePath(QStringLiteral("out.raw")));
    ASSERT_TRUE(capture.error.isEmpty()) << capture.error.toStdString();
    EXPECT_EQ(capture.finishes, 3);
    EXPECT_EQ(capture.handedOver, 2);

    // Encoder delay and padding cut: the output is the pieces' samples, give or take a frame.
    const size_t piece = static_cast<size_t>(kPieceSeconds * kRate);
    ASSERT_NEAR(static_cast<double>(capture.samples.size()), 3.0 * piece, 1152.0);
    for (size_t join : {piece, 2 * piece}) {
        SCOPED_TRACE(join);
        const test::JoinFigures figures =
            test::measureJoin(capture.samples, join - kRate / 10, join + kRate / 10, kRate);
        EXPECT_LT(figures.longestSilenceMs, 20.0);
    }
}

// The fault the test above is there to catch: the same pieces without the encoder's delay and
// padding leave silence at the join, which the measurement sees.
TEST(GaplessMpv, PiecesWithoutTheirGaplessInformationLeaveSilenceTheMeasurementSees) {
    QString error;
    ASSERT_TRUE(MpvModule::shared().ensureLoaded(&error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList files = {writePiece(dir, 0, false), writePiece(dir, 1, false)};
    test::Capture capture =
        test::captureThroughPlayer(files, dir.filePath(QStringLiteral("out.raw")));
    ASSERT_TRUE(capture.error.isEmpty()) << capture.error.toStdString();
    const test::JoinFigures whole =
        test::measureJoin(capture.samples, kRate / 10, capture.samples.size() - kRate / 10, kRate);
    EXPECT_GT(whole.longestSilenceMs, 10.0);
}

} // namespace
