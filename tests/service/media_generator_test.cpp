// The shared media generator makes files that real decoders accept: whole MP3 frames adding up
// to the asked length, and PNG images of the asked size.
#include "MediaGenerator.h"
#include "Mp3Frames.h"
#include "Mp3InfoFrame.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using velmor::GaplessAlbum;
using velmor::InfoFrame;
using velmor::kFrameSamples;
using velmor::makeGaplessAlbum;
using velmor::makeMp3;
using velmor::makePng;
using velmor::ToneSpec;
using velmor::test::scanMp3;

namespace {

// Generates clips and images in memory and reads them back to compare them with what was asked
// for. PNG bytes go through libpng into a DecodedPng, whose pixels the image tests then sample;
// MP3 bytes go through scanMp3, which reports frames, length and leftover bytes. The gapless test
// also reads Info frames and checks pieces against the whole stream they were cut from. There is
// no fixture or shared state, so the tests can run in any order.
struct DecodedPng {
    // Stays false until all pixels have been read, and must be checked before at() is used,
    // because after a failure rgb may be empty.
    bool ok = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::vector<uint8_t> rgb;

    // Pixels lie row by row, three bytes each: in an image 100 wide, pixel (2, 1) starts at (1 *
    // 100 + 2) * 3 = 306. The cast makes the sum run in size_t, and there is no bounds check.
    std::array<uint8_t, 3> at(png_uint_32 x, png_uint_32 y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

DecodedPng decodePng(const std::string &bytes) {
    DecodedPng decoded;
    png_image image;
    // libpng's simplified interface requires a zeroed structure with the version set before
    // reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return decoded;
    // The format must be chosen between the two read calls: it makes libpng convert to 8-bit RGB,
    // and PNG_IMAGE_SIZE depends on it.
    image.format = PNG_FORMAT_RGB;
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, which is the layout at() computes with.
    decoded.ok = png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) != 0;
    decoded.width = image.width;
    decoded.height = image.height;
    return decoded;
}

} // namespace

TEST(MediaGenerator, Mp3HoldsWholeFramesAddingUpToTheAskedLength) {
    struct Case {
        double seconds;
        double frequencyHz;
        double beatsPerMinute;
        int bitrateKbps;
    };
    for (const Case &c : {Case{1.0, 440.0, 0.0, 128}, Case{2.5, 220.0, 120.0, 128},
                          Case{0.3, 880.0, 0.0, 64}, Case{21.0, 330.0, 90.0, 128}}) {
        SCOPED_TRACE(c.seconds);
        ToneSpec tone;
        tone.seconds = c.seconds;
        tone.frequencyHz = c.frequencyHz;
        tone.beatsPerMinute = c.beatsPerMinute;
        tone.bitrateKbps = c.bitrateKbps;
        // The size check below uses 125 bytes per second for each kbps, that is 1000 / 8. For 2.5
        // s at 128 kbps it expects 2.5 * 128 * 125 = 40000 bytes, give or take 1600, a tenth of a
        // second of data.
        std::string mp3 = makeMp3(tone);
        auto scan = scanMp3(mp3);
        EXPECT_TRUE(scan.startsWithSync);
        EXPECT_EQ(scan.sampleRate, 44100);
        EXPECT_EQ(scan.bytesLeft, 0u) << "trailing bytes that are no frame";
        // The encoder adds its delay and pads the last frame: a frame or two beyond the length.
        EXPECT_NEAR(scan.seconds(), c.seconds, 0.1);
        // Constant bit rate: the size follows from the length.
        EXPECT_NEAR(static_cast<double>(mp3.size()), c.seconds * c.bitrateKbps * 125.0,
                    c.bitrateKbps * 125.0 * 0.1);
    }
}

TEST(MediaGenerator, DifferentTonesGiveDifferentAudio) {
    ToneSpec low;
    low.frequencyHz = 220.0;
    ToneSpec high;
    high.frequencyHz = 660.0;
    // Copied from low so that the beat is the only difference between the two clips.
    ToneSpec pulsed = low;
    pulsed.beatsPerMinute = 100.0;
    EXPECT_NE(makeMp3(low), makeMp3(high));
    EXPECT_NE(makeMp3(low), makeMp3(pulsed));
}

TEST(MediaGenerator, Mp3RefusesLengthsThatMakeNoClip) {
    for (double seconds : {0.0, -1.0, 1e9}) {
        ToneSpec tone;
        tone.seconds = seconds;
        EXPECT_THROW(makeMp3(tone), std::runtime_error) << seconds;
    }
}

TEST(MediaGenerator, PngHasTheSignatureSizeAndColour) {
    struct Case {
        int width;
        int height;
        uint32_t rgb;
    };
    for (const Case &c :
         {Case{100, 100, 0x336699}, Case{1, 1, 0xFF0000}, Case{640, 200, 0x00FF7F}}) {
        SCOPED_TRACE(c.width);
        std::string png = makePng(c.width, c.height, c.rgb);
        // Checked first so that a truncated result stops the test before its signature and pixels
        // are examined.
        ASSERT_GE(png.size(), 8u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        auto decoded = decodePng(png);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, static_cast<png_uint_32>(c.width));
        EXPECT_EQ(decoded.height, static_cast<png_uint_32>(c.height));
        // Each cast keeps the lowest byte: 0x336699 shifted by 16 gives 0x33, shifted by 8 gives
        // 0x3366 and so 0x66, and unshifted gives 0x99.
        std::array<uint8_t, 3> expected = {static_cast<uint8_t>(c.rgb >> 16),
                                           static_cast<uint8_t>(c.rgb >> 8),
                                           static_cast<uint8_t>(c.rgb)};
        EXPECT_EQ(decoded.at(0, 0), expected);
        // The corner opposite the first one catches an image that was filled only in part; for the
        // 1x1 case both are the same pixel.
        EXPECT_EQ(decoded.at(decoded.width - 1, decoded.height - 1), expected);
    }
}

TEST(MediaGenerator, InitialsAreDrawnInALighterInkInTheMiddle) {
    const uint32_t background = 0x203040;
    auto plain = decodePng(makePng(100, 100, background));
    auto lettered = decodePng(makePng(100, 100, background, "AB"));
    // Reading pixels from a failed decode would index an empty vector, so both images must be good
    // before the loop.
    ASSERT_TRUE(plain.ok && lettered.ok);
    EXPECT_NE(plain.rgb, lettered.rgb);
    size_t inked = 0;
    for (png_uint_32 y = 0; y < 100; ++y) {
        for (png_uint_32 x = 0; x < 100; ++x) {
            auto pixel = lettered.at(x, y);
            // A pixel counts as ink when it differs from the same pixel of the image without
            // letters.
            if (pixel == plain.at(x, y))
                continue;
            ++inked;
            // 0x20 is the red part of the background 0x203040, so ink is judged lighter by its red
            // channel alone.
            EXPECT_GT(pixel[0], 0x20);
            // Letters stay inside the middle of the image, clear of the edges.
            EXPECT_TRUE(x > 10 && x < 90 && y > 10 && y < 90) << x << "," << y;
        }
    }
    // More than 200 of the 10000 pixels must change, so a stray dot does not pass for two letters.
    EXPECT_GT(inked, 200u);
    // Characters outside the block font draw nothing rather than garbage.
    EXPECT_EQ(decodePng(makePng(100, 100, background, "#!")).rgb, plain.rgb);
}

TEST(MediaGenerator, PngRefusesSizesThatMakeNoImage) {
    // Covers a zero side, a negative side, and a product of 10 billion pixels, which does not fit
    // in 32 bits.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{100000, 100000}})
        EXPECT_THROW(makePng(w, h, 0), std::runtime_error) << w << "x" << h;
}

// Each piece's file is whole frames of the one stream, a settling frame ahead of the piece, and
// its Info frame cuts it to exactly the piece's samples; the rewritten Info frame says of the
// whole what the encoder itself said (its seek table aside, which is rounded differently).
TEST(MediaGenerator, GaplessAlbumPiecesAreCutFromOneStreamToTheirExactLengths) {
    ToneSpec tone{.frequencyHz = 220, .chordHz = {330}};
    const GaplessAlbum album = makeGaplessAlbum(tone, {0.5, 1.01, 0.04, 0.73});
    ASSERT_EQ(album.pieces.size(), 4u);
    // Lengths become samples at 44100 per second: 1.01 s gives 44541 and 0.04 s gives 1764, which
    // is less than two MP3 frames of 1152.
    EXPECT_EQ(album.pieceSamples, (std::vector<size_t>{22050, 44541, 1764, 32193}));

    const std::optional<InfoFrame> whole = InfoFrame::read(album.whole);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->tagCrcMatches);
    EXPECT_EQ(whole->samples(), 22050 + 44541 + 1764 + 32193);
    // Splits the stream after its first frame: the tag is the Info frame, and the rest is audio
    // that the pieces are later searched for in.
    const std::string tag = album.whole.substr(0, whole->frameSize);
    const std::string wholeAudio = album.whole.substr(whole->frameSize);
    // Writing the tag again from the same audio, delay and padding and then reading it back must
    // reproduce the fields compared below.
    const std::optional<InfoFrame> again =
        InfoFrame::read(InfoFrame::rewrite(tag, wholeAudio, whole->delay, whole->padding));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frames, whole->frames);
    EXPECT_EQ(again->bytes, whole->bytes);
    EXPECT_EQ(again->musicLength, whole->musicLength);
    EXPECT_EQ(again->musicCrc, whole->musicCrc);
    EXPECT_EQ(std::pair(again->delay, again->padding), std::pair(whole->delay, whole->padding));
    EXPECT_TRUE(again->tagCrcMatches);

    for (size_t i = 0; i < album.pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string &piece = album.pieces[i];
        const std::optional<InfoFrame> info = InfoFrame::read(piece);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->tagCrcMatches);
        EXPECT_EQ(info->samples(), static_cast<long long>(album.pieceSamples[i]));
        // The byte count covers the whole file, Info frame included, while the frame count below
        // leaves that frame out, hence the + 1 against the scan.
        EXPECT_EQ(info->bytes, piece.size());
        const auto scan = scanMp3(piece);
        EXPECT_EQ(scan.bytesLeft, 0u);
        EXPECT_EQ(info->frames + 1, scan.frames);
        // A piece's audio must occur as one unbroken run of bytes in the whole stream, which shows
        // it was cut and not encoded anew.
        EXPECT_NE(wholeAudio.find(piece.substr(info->frameSize)), std::string::npos);
        // A decoder starting at the file's first frame is settled before the piece begins.
        EXPECT_GE(static_cast<size_t>(info->delay), i == 0 ? 576 : kFrameSamples);
    }
    // One empty piece spoils the whole request, and so does an empty list.
    EXPECT_THROW(makeGaplessAlbum(tone, {1.0, 0.0}), std::runtime_error);
    EXPECT_THROW(makeGaplessAlbum(tone, {}), std::runtime_error);
    // The LAME tag stores the delay in 12 bits, so 4095 is the largest it can hold.
    EXPECT_THROW(InfoFrame::rewrite(tag, wholeAudio, 5000, 0), std::runtime_error);
    // With its first byte removed, the audio no longer starts on a frame header.
    EXPECT_THROW(InfoFrame::rewrite(tag, wholeAudio.substr(1), 576, 0), std::runtime_error);
    // A plain clip from makeMp3 has no Info frame, and read answers with an empty optional instead
    // of throwing.
    EXPECT_FALSE(InfoFrame::read(makeMp3(ToneSpec{})));
}
