// Plays MP3 files one after the other through MoviePlayerController on the real mpv engine, each
// handed to the player ahead as its next content, with the engine's output going to a raw file
// (16-bit mono samples) instead of a sound card, and measures the joins: for tests and the
// gapless benchmark.
//
// The file output runs faster than real time, so every next file is handed over as soon as the
// one before it starts; the player takes each at the end of the one before, as the queue does.
#pragma once

#include "WaitFor.h"
#include "platform/MoviePlayerController.h"
#include "platform/MpvModule.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace velmor::test {

struct Capture {
    std::vector<short> samples;
    int finishes = 0;   // finish notifications posted
    int handedOver = 0; // next files taken without loading them again
    QString error;      // set when the capture failed
};

// Plays files (local paths) in order; the samples go to outputPath on the way. With handAhead
// off, each file is loaded only once the one before has finished, as players without gapless
// playback do.
inline Capture captureThroughPlayer(const QStringList &files, const QString &outputPath,
                                    bool handAhead = true, int sampleRate = 44100) {
    Capture capture;
    PlayerBackend::Options options;
    options.audioOutput = "pcm";
    options.engineSettings = {
        {"ao-pcm-file", outputPath.toStdString()},
        {"ao-pcm-waveheader", "no"},
        {"ao-pcm-append", "yes"}, // an output opened again adds to the file
        {"audio-format", "s16"},
        {"audio-channels", "mono"},
        {"audio-samplerate", std::to_string(sampleRate)},
    };
    // The engine writes the file through a buffer of its own that it empties when its output
    // closes, which happens when the player goes: the file is read only after that.
    {
        MoviePlayerController player([options](QString *error) {
            return MpvModule::shared().createBackend(options, error);
        });
        int next = 1;
        QObject::connect(
            &player, &MoviePlayerController::playbackDidFinish, &player, [&](int reason) {
                ++capture.finishes;
                if (reason != MoviePlayerController::FinishReasonPlaybackEnded)
                    capture.error = QStringLiteral("a file finished with reason %1").arg(reason);
                if (next >= files.size())
                    return;
                ++next;
                if (!handAhead) {
                    player.setContentUrl(QUrl::fromLocalFile(files[next - 1]));
                    player.prepareToPlay();
                    player.play();
                } else if (player.playNextContent()) {
                    ++capture.handedOver;
                } else {
                    capture.error = QStringLiteral("file %1 was not handed over").arg(next);
                }
            });
        QObject::connect(&player, &MoviePlayerController::stateChanged, &player, [&] {
            if (handAhead && next < files.size() && player.nextContentUrl().isEmpty() &&
                (player.state() == MoviePlayerController::State::Preparing ||
                 player.state() == MoviePlayerController::State::Playing))
                player.setNextContentUrl(QUrl::fromLocalFile(files[next]));
        });
        player.setContentUrl(QUrl::fromLocalFile(files.value(0)));
        player.prepareToPlay();
        player.play();
        if (handAhead && files.size() > 1)
            player.setNextContentUrl(QUrl::fromLocalFile(files.value(1)));
        if (!waitFor([&] { return capture.finishes >= files.size() || !capture.error.isEmpty(); },
                     60000))
            capture.error = QStringLiteral("playback did not finish");
        player.stop();
    }
    QFile output(outputPath);
    if (!output.open(QIODevice::ReadOnly)) {
        capture.error = QStringLiteral("no output in %1").arg(outputPath);
        return capture;
    }
    const QByteArray bytes = output.readAll();
    capture.samples.resize(static_cast<size_t>(bytes.size()) / sizeof(short));
    std::copy_n(bytes.constData(), capture.samples.size() * sizeof(short),
                reinterpret_cast<char *>(capture.samples.data()));
    return capture;
}

// What a join sounds like, in the samples around it.
struct JoinFigures {
    double longestSilenceMs = 0; // the longest run of (near) zero samples
    int largestStep = 0;         // the largest difference between neighbouring samples
    size_t largestStepAt = 0;    // where it is: the index of the later sample
};

// Measures samples[from, to). "Silence" is a sample within silenceLevel of zero: a tone passes
// zero in one sample, a gap stays there.
inline JoinFigures measureJoin(const std::vector<short> &samples, size_t from, size_t to,
                               int sampleRate, int silenceLevel = 8) {
    JoinFigures figures;
    to = std::min(to, samples.size());
    size_t run = 0, longest = 0;
    for (size_t i = from; i < to; ++i) {
        run = std::abs(samples[i]) <= silenceLevel ? run + 1 : 0;
        longest = std::max(longest, run);
        if (i > from && std::abs(samples[i] - samples[i - 1]) > figures.largestStep) {
            figures.largestStep = std::abs(samples[i] - samples[i - 1]);
            figures.largestStepAt = i;
        }
    }
    figures.longestSilenceMs = 1000.0 * static_cast<double>(longest) / sampleRate;
    return figures;
}

} // namespace velmor::test
