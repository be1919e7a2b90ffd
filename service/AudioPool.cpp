#include "AudioPool.h"

#include "CertificateAuthority.h"
#include "MediaGenerator.h"
#include "Mp3InfoFrame.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velmor::service {

namespace {

// Clip i's tone: lengths spread over 20 to 40 seconds (1 to 3 for short clips), pitches on a
// pentatonic ladder, every other clip pulsing at its own tempo, so no two sound alike.
ToneSpec toneOf(int index, bool shortClip) {
    static const int kSteps[] = {0, 2, 4, 7, 9};
    ToneSpec tone;
    // Clip 7 of the long kind gets 20 + 91 % 21 = 27 seconds, step 4 + 12 = 16 and so 554 Hz, and,
    // being odd, 141 beats per minute.
    tone.seconds = shortClip ? 1.0 + (index % 5) * 0.5 : 20.0 + (index * 13) % 21;
    int step = kSteps[index % 5] + 12 * ((index / 5) % 3);
    tone.frequencyHz = std::round(220.0 * std::pow(2.0, step / 12.0));
    tone.beatsPerMinute = index % 2 ? 70.0 + (index * 23) % 90 : 0.0;
    return tone;
}

// The album's file names carry its recipe, as the pool's do.
std::string gaplessPieceName(const GaplessAlbumRecipe &recipe, size_t piece, bool shortClips) {
    double seconds = 0;
    for (double length : recipe.pieceSeconds)
        seconds += length;
    char name[96];
    std::snprintf(name, sizeof name, "gapless%s-%zu-of-%zu-%.2fs-%.0fhz.mp3",
                  shortClips ? "-short" : "", piece + 1, recipe.pieceSeconds.size(), seconds,
                  recipe.tone.frequencyHz);
    return name;
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

int mp3DurationMs(const std::string &bytes) {
    size_t frames = 0;
    int sampleRate = 0;
    // Unlike mp3FrameOffsets, a last frame that runs past the end is counted too.
    for (size_t at = 0;;) {
        const Mp3FrameHeader frame = mp3FrameHeaderAt(bytes, at);
        if (!frame.length)
            break;
        sampleRate = frame.sampleRate;
        at += frame.length;
        ++frames;
    }
    return sampleRate
               ? static_cast<int>(frames * kFrameSamples * 1000 / static_cast<size_t>(sampleRate))
               : 0;
}

AudioPool::AudioPool(const std::string &dataDir, int clipCount, bool shortClips) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(dataDir) / "audio";
    fs::create_directories(dir);
    m_clips.resize(static_cast<size_t>(clipCount));
    std::vector<std::thread> makers;
    std::vector<std::string> failures(m_clips.size());
    for (int i = 0; i < clipCount; ++i) {
        ToneSpec tone = toneOf(i, shortClips);
        char name[96];
        // The name carries the tone, so a change of the recipe makes new files instead of
        // reusing old ones that no longer match.
        std::snprintf(name, sizeof name, "%s-%02d-%.1fs-%.0fhz-%.0fbpm.mp3",
                      shortClips ? "short" : "clip", i, tone.seconds, tone.frequencyHz,
                      tone.beatsPerMinute);
        Clip &clip = m_clips[static_cast<size_t>(i)];
        clip.fileName = name;
        const fs::path path = dir / name;
        if (fs::exists(path)) {
            clip.bytes = std::make_shared<const std::string>(readFile(path));
            continue;
        }
        makers.emplace_back([&clip, &failure = failures[static_cast<size_t>(i)], tone, path] {
            try {
                std::string bytes = makeMp3(tone);
                if (!writeFileAtomically(path.string(), bytes))
                    failure = "cannot write " + path.string();
                clip.bytes = std::make_shared<const std::string>(std::move(bytes));
            } catch (const std::exception &error) {
                failure = error.what();
            }
        });
    }
    // The album is one stream, so it is made whole when any of its files is missing.
    const GaplessAlbumRecipe album = standInGaplessAlbum(shortClips);
    std::vector<Clip> pieces(album.pieceSeconds.size());
    std::string albumFailure;
    bool albumOnDisk = true;
    for (size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].fileName = gaplessPieceName(album, i, shortClips);
        albumOnDisk = albumOnDisk && fs::exists(dir / pieces[i].fileName);
    }
    if (albumOnDisk) {
        for (Clip &piece : pieces)
            piece.bytes = std::make_shared<const std::string>(readFile(dir / piece.fileName));
    } else {
        makers.emplace_back([&] {
            try {
                GaplessAlbum made = makeGaplessAlbum(album.tone, album.pieceSeconds);
                for (size_t i = 0; i < pieces.size(); ++i) {
                    const fs::path path = dir / pieces[i].fileName;
                    if (!writeFileAtomically(path.string(), made.pieces[i]))
                        albumFailure = "cannot write " + path.string();
                    pieces[i].bytes = std::make_shared<const std::string>(made.pieces[i]);
                }
            } catch (const std::exception &error) {
                albumFailure = error.what();
            }
        });
    }
    for (std::thread &maker : makers)
        maker.join();
    failures.push_back(albumFailure);
    for (const std::string &failure : failures)
        if (!failure.empty())
            throw std::runtime_error("audio pool: " + failure);
    for (Clip &clip : m_clips) {
        clip.durationMs = mp3DurationMs(*clip.bytes);
        if (clip.durationMs <= 0)
            throw std::runtime_error("audio pool: " + clip.fileName + " holds no MP3 frames");
    }
    m_poolSize = m_clips.size();
    // The pieces' lengths are what their Info frames cut them to.
    for (Clip &piece : pieces) {
        const std::optional<InfoFrame> info = InfoFrame::read(*piece.bytes);
        if (!info || info->samples() <= 0)
            throw std::runtime_error("audio pool: " + piece.fileName + " has no Info frame");
        piece.durationMs = static_cast<int>(info->samples() * 1000 / album.tone.sampleRate);
        m_clips.push_back(std::move(piece));
    }
}

} // namespace velmor::service
