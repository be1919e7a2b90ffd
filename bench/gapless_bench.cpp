// Gapless playback, measured on the engine's own output: one continuous tone cut into pieces
// (each with the encoder's delay and padding in its Info frame) is played piece after piece with
// the output going to a raw file, and each join is measured: the longest run of silence and the
// largest step between neighbouring samples, against the same tone encoded and decoded in one
// piece. Goal: under 1 ms of silence and no step beyond the tone's own largest.
//
// Two ways of playing the pieces, in the same run: each handed to the player ahead (gapless), and
// each loaded only after the one before finished. The file output writes only what is played,
// so the time the second way spends loading is not in the file; what is, is the silence and the
// step the output carries at the join.
//
// A plain timing harness: velmor's gapless_bench [pieces] [seconds per piece].
#include "GaplessCapture.h"
#include "MediaGenerator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace velmor;

namespace {

constexpr int kRate = 44100;

QString writeMp3(const QTemporaryDir &dir, const QString &name, const ToneSpec &tone) {
    const std::string bytes = makeMp3(tone);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
        return {};
    return path;
}

void report(const char *what, const test::JoinFigures &figures, size_t join) {
    std::printf("  %-34s silence %7.3f ms   largest step %5d, %+6.2f ms from the join\n", what,
                figures.longestSilenceMs, figures.largestStep,
                1000.0 * (static_cast<double>(figures.largestStepAt) - static_cast<double>(join)) /
                    kRate);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int pieces = argc > 1 ? std::max(2, std::atoi(argv[1])) : 4;
    const double seconds = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 3.0;
    QString error;
    if (!MpvModule::shared().ensureLoaded(&error)) {
        std::fprintf(stderr, "gapless_bench: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    ToneSpec whole{.seconds = pieces * seconds, .frequencyHz = 440};
    whole.isGaplessPiece = true;
    const QString wholeFile = writeMp3(dir, QStringLiteral("whole.mp3"), whole);
    QStringList files;
    for (int i = 0; i < pieces; ++i) {
        ToneSpec piece{.seconds = seconds, .frequencyHz = 440};
        piece.isGaplessPiece = true;
        piece.pieceStartSeconds = i * seconds;
        files << writeMp3(dir, QStringLiteral("piece-%1.mp3").arg(i), piece);
    }
    if (wholeFile.isEmpty() || files.contains(QString())) {
        std::fprintf(stderr, "gapless_bench: cannot write the tone's files\n");
        return 1;
    }

    const size_t pieceSamples = static_cast<size_t>(seconds * kRate);
    const size_t margin = kRate / 20; // 50 ms each side of a join
    const test::Capture reference =
        test::captureThroughPlayer({wholeFile}, dir.filePath(QStringLiteral("whole.raw")));
    if (!reference.error.isEmpty()) {
        std::fprintf(stderr, "gapless_bench: %s\n", qPrintable(reference.error));
        return 1;
    }
    std::printf("%d pieces of %.1f s of a 440 Hz tone, 16-bit mono at %d Hz\n", pieces, seconds,
                kRate);
    std::printf("reference, the tone in one piece (%zu samples):\n", reference.samples.size());
    // The whole decode, less its first and last 50 ms, where the tone starts and stops.
    const test::JoinFigures own =
        test::measureJoin(reference.samples, margin, reference.samples.size() - margin, kRate);
    report("whole tone", own, 0);
    for (int join = 1; join < pieces; ++join) {
        const size_t at = static_cast<size_t>(join) * pieceSamples;
        report(qPrintable(QStringLiteral("same place as join %1").arg(join)),
               test::measureJoin(reference.samples, at - margin, at + margin, kRate), at);
    }

    bool reached = true;
    for (bool handAhead : {true, false}) {
        const test::Capture capture = test::captureThroughPlayer(
            files,
            dir.filePath(handAhead ? QStringLiteral("ahead.raw") : QStringLiteral("loaded.raw")),
            handAhead);
        if (!capture.error.isEmpty()) {
            std::fprintf(stderr, "gapless_bench: %s\n", qPrintable(capture.error));
            return 1;
        }
        std::printf("%s (%zu samples, %d of %d handed over):\n",
                    handAhead ? "each piece handed to the player ahead"
                              : "each piece loaded after the one before finished",
                    capture.samples.size(), capture.handedOver, pieces - 1);
        for (int join = 1; join < pieces; ++join) {
            const size_t at = static_cast<size_t>(join) * pieceSamples;
            const test::JoinFigures figures =
                test::measureJoin(capture.samples, at - margin, at + margin, kRate);
            report(qPrintable(QStringLiteral("join %1").arg(join)), figures, at);
            if (handAhead &&
                (figures.longestSilenceMs >= 1.0 || figures.largestStep > own.largestStep))
                reached = false;
        }
    }
    std::printf("goal (gapless: silence < 1 ms, step <= %d): %s\n", own.largestStep,
                reached ? "reached" : "NOT reached");
    return 0;
}
