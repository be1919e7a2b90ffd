// Media files made in memory: MP3 through libmp3lame, PNG through libpng.
#include "MediaGenerator.h"

#include "Mp3InfoFrame.h"

#include <lame/lame.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmor {

namespace {

struct LameDeleter {
    void operator()(lame_global_flags *flags) const { lame_close(flags); }
};

// Loudness of one sample: a steady tone with short fades at both ends (no click at the start or
// the end), or a pulse per beat that starts sharply and dies away, which makes clips easy to tell
// apart by ear.
double envelopeAt(const ToneSpec &tone, double t) {
    constexpr double fadeSeconds = 0.02;
    double gain = tone.isGaplessPiece
                      ? 1.0
                      : std::min({1.0, t / fadeSeconds, (tone.seconds - t) / fadeSeconds});
    if (gain < 0.0)
        gain = 0.0;
    if (tone.beatsPerMinute > 0.0) {
        double beatSeconds = 60.0 / tone.beatsPerMinute;
        double intoBeat = std::fmod(t, beatSeconds) / beatSeconds;
        gain *= 0.15 + 0.85 * std::exp(-5.0 * intoBeat);
    }
    return gain;
}

bool isUsable(const ToneSpec &tone) {
    return tone.seconds > 0.0 && tone.seconds <= 3600.0 && tone.sampleRate > 0 &&
           tone.bitrateKbps > 0 && tone.pieceStartSeconds >= 0.0 &&
           tone.pieceStartSeconds <= 36000.0;
}

} // namespace

std::vector<short> toneSamples(const ToneSpec &tone) {
    if (!isUsable(tone))
        throw std::runtime_error("toneSamples: unusable tone description");
    const size_t sampleCount = static_cast<size_t>(std::llround(tone.seconds * tone.sampleRate));
    // A piece counts its samples from the start of the whole tone, so the wave runs on across
    // pieces (rounded to whole samples, as the pieces are cut).
    const long long first =
        tone.isGaplessPiece ? std::llround(tone.pieceStartSeconds * tone.sampleRate) : 0;
    std::vector<double> steps = {2.0 * std::numbers::pi * tone.frequencyHz / tone.sampleRate};
    for (double hz : tone.chordHz)
        steps.push_back(2.0 * std::numbers::pi * hz / tone.sampleRate);
    const double loudness = 12000.0 / static_cast<double>(steps.size());
    std::vector<short> pcm(sampleCount);
    for (size_t i = 0; i < sampleCount; ++i) {
        const double t = static_cast<double>(i) / tone.sampleRate;
        const double at = static_cast<double>(first + static_cast<long long>(i));
        double wave = 0.0;
        for (double step : steps)
            wave += std::sin(step * at);
        pcm[i] = static_cast<short>(std::lround(loudness * envelopeAt(tone, t) * wave));
    }
    return pcm;
}

namespace {

// Encodes mono samples as constant bit rate MP3. With withInfoFrame, the file starts with an
// Info frame holding the encoder's delay and padding; without the bit reservoir, every frame
// holds all of its own audio, so decoding may start at any frame.
std::string encodeMp3(const std::vector<short> &samples, const ToneSpec &tone, bool withInfoFrame,
                      bool withReservoir) {
    std::unique_ptr<lame_global_flags, LameDeleter> lame(lame_init());
    if (!lame)
        throw std::runtime_error("makeMp3: lame_init failed");
    lame_set_num_channels(lame.get(), 1);
    lame_set_mode(lame.get(), MONO);
    lame_set_in_samplerate(lame.get(), tone.sampleRate);
    lame_set_out_samplerate(lame.get(), tone.sampleRate);
    lame_set_brate(lame.get(), tone.bitrateKbps);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_bWriteVbrTag(lame.get(), withInfoFrame ? 1 : 0);
    lame_set_disable_reservoir(lame.get(), withReservoir ? 0 : 1);
    // A pure tone needs no psychoacoustic effort.
    lame_set_quality(lame.get(), 7);
    if (lame_init_params(lame.get()) < 0)
        throw std::runtime_error("makeMp3: the encoder refused the parameters");

    std::string out;
    constexpr size_t chunk = 8192;
    std::vector<short> pcm(chunk);
    // lame's own bound for the output of one call: 1.25 * samples + 7200.
    std::vector<unsigned char> mp3(chunk * 5 / 4 + 7200);
    for (size_t done = 0; done < samples.size();) {
        size_t n = std::min(chunk, samples.size() - done);
        std::copy_n(samples.begin() + static_cast<ptrdiff_t>(done), n, pcm.begin());
        int written = lame_encode_buffer(lame.get(), pcm.data(), pcm.data(), static_cast<int>(n),
                                         mp3.data(), static_cast<int>(mp3.size()));
        if (written < 0)
            throw std::runtime_error("makeMp3: encoding failed");
        out.append(reinterpret_cast<const char *>(mp3.data()), static_cast<size_t>(written));
        done += n;
    }
    int written = lame_encode_flush(lame.get(), mp3.data(), static_cast<int>(mp3.size()));
    if (written < 0)
        throw std::runtime_error("makeMp3: flushing the encoder failed");
    out.append(reinterpret_cast<const char *>(mp3.data()), static_cast<size_t>(written));
    if (withInfoFrame) {
        // The encoder wrote an empty first frame to hold the Info tag, which it can fill in
        // only now that it knows the length and the padding.
        std::vector<unsigned char> tag(mp3.size());
        const size_t tagSize = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
        if (tagSize == 0 || tagSize > out.size())
            throw std::runtime_error("makeMp3: the encoder made no Info frame");
        out.replace(0, tagSize, reinterpret_cast<const char *>(tag.data()), tagSize);
    }
    return out;
}

} // namespace

std::string makeMp3(const ToneSpec &tone) {
    if (!isUsable(tone))
        throw std::runtime_error("makeMp3: unusable tone description");
    // Without the Info frame every frame carries audio, so its count gives the length; a gapless
    // piece needs it for the encoder's delay and padding.
    return encodeMp3(toneSamples(tone), tone, tone.isGaplessPiece, true);
}

GaplessAlbum makeGaplessAlbum(ToneSpec tone, const std::vector<double> &pieceSeconds) {
    GaplessAlbum album;
    size_t total = 0;
    for (double seconds : pieceSeconds) {
        const long long samples = std::llround(seconds * tone.sampleRate);
        if (samples <= 0)
            throw std::runtime_error("makeGaplessAlbum: an empty piece");
        album.pieceSamples.push_back(static_cast<size_t>(samples));
        total += static_cast<size_t>(samples);
    }
    tone.seconds = static_cast<double>(total) / tone.sampleRate;
    tone.isGaplessPiece = false; // the fades belong to the album's ends
    if (album.pieceSamples.empty() || !isUsable(tone))
        throw std::runtime_error("makeGaplessAlbum: unusable album description");
    album.whole = encodeMp3(toneSamples(tone), tone, true, false);

    const std::optional<InfoFrame> info = InfoFrame::read(album.whole);
    if (!info)
        throw std::runtime_error("makeGaplessAlbum: the encoder made no readable Info frame");
    const std::string tag = album.whole.substr(0, info->frameSize);
    const std::vector<size_t> frames = mp3FrameOffsets(album.whole, info->frameSize);
    const size_t frameCount = frames.size() - 1; // the last entry is the end of the stream
    size_t start = 0;
    for (size_t samples : album.pieceSamples) {
        // Input sample j of the stream is at j + delay in the encoder's frames, and a decoder
        // gives it out kDecoderDelay later still.
        const size_t at = start + static_cast<size_t>(info->delay);
        const size_t first = start == 0 ? 0 : at / kFrameSamples - 1;
        const size_t delay = at - first * kFrameSamples;
        const size_t end =
            std::min(frameCount,
                     first + (delay + kDecoderDelay + samples + kFrameSamples - 1) / kFrameSamples);
        const size_t covered = (end - first) * kFrameSamples;
        if (covered < delay + samples + kDecoderDelay)
            throw std::runtime_error("makeGaplessAlbum: the stream ends before its last piece");
        const std::string audio = album.whole.substr(frames[first], frames[end] - frames[first]);
        album.pieces.push_back(InfoFrame::rewrite(tag, audio, static_cast<int>(delay),
                                                  static_cast<int>(covered - delay - samples)) +
                               audio);
        start += samples;
    }
    return album;
}

GaplessAlbumRecipe standInGaplessAlbum(bool shortPieces) {
    GaplessAlbumRecipe recipe;
    // A minor, held: the joins fall wherever the cuts land in the waves.
    recipe.tone.frequencyHz = 220.0;
    recipe.tone.chordHz = {261.63, 329.63};
    recipe.pieceSeconds = shortPieces ? std::vector<double>{1.53, 2.27, 1.81, 2.04}
                                      : std::vector<double>{14.30, 17.85, 12.67, 15.18};
    return recipe;
}

namespace {

// A 5x7 block font: seven rows per glyph, the five low bits of each row, high bit on the left.
struct Glyph {
    char character;
    std::array<uint8_t, 7> rows;
};

constexpr std::array<Glyph, 36> kFont = {{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
}};

const Glyph *findGlyph(char c) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph &glyph : kFont)
        if (glyph.character == upper)
            return &glyph;
    return nullptr;
}

void drawInitials(std::vector<uint8_t> &pixels, int width, int height, uint32_t rgb,
                  const std::string &initials) {
    std::vector<const Glyph *> glyphs;
    for (char c : initials.substr(0, 2))
        if (const Glyph *glyph = findGlyph(c))
            glyphs.push_back(glyph);
    if (glyphs.empty())
        return;
    const int columns = static_cast<int>(glyphs.size()) * 6 - 1; // one blank column between glyphs
    const int scale = std::min(width * 6 / 10 / columns, height / 2 / 7);
    if (scale < 1)
        return; // too small to draw legibly: the plain colour is the cover
    const int left = (width - columns * scale) / 2;
    const int top = (height - 7 * scale) / 2;
    // Halfway to white keeps the letters readable on dark and light colours alike.
    const std::array<uint8_t, 3> ink = {static_cast<uint8_t>((((rgb >> 16) & 0xFF) + 255) / 2),
                                        static_cast<uint8_t>((((rgb >> 8) & 0xFF) + 255) / 2),
                                        static_cast<uint8_t>(((rgb & 0xFF) + 255) / 2)};
    for (size_t g = 0; g < glyphs.size(); ++g) {
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (!(glyphs[g]->rows[static_cast<size_t>(row)] & (0x10 >> col)))
                    continue;
                int x0 = left + (static_cast<int>(g) * 6 + col) * scale;
                int y0 = top + row * scale;
                for (int y = y0; y < y0 + scale; ++y)
                    for (int x = x0; x < x0 + scale; ++x)
                        std::copy(ink.begin(), ink.end(),
                                  pixels.begin() + (static_cast<ptrdiff_t>(y) * width + x) * 3);
            }
        }
    }
}

void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), length);
}

void flushNothing(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp back into this frame.
bool encodePng(const std::vector<uint8_t> &pixels, int width, int height, std::string *out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToString, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string makePng(int width, int height, uint32_t rgb, const std::string &initials) {
    // The bound keeps a silly size request from asking for gigabytes.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        throw std::runtime_error("makePng: unusable image size");
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
        pixels[i + 1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
        pixels[i + 2] = static_cast<uint8_t>(rgb & 0xFF);
    }
    drawInitials(pixels, width, height, rgb, initials);
    std::string out;
    if (!encodePng(pixels, width, height, &out))
        throw std::runtime_error("makePng: encoding failed");
    return out;
}

} // namespace velmor
