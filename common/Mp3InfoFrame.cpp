/*
 * Finds MPEG-1 Layer III frames in a byte string, and reads or rewrites the Info frame at its
 * start. The header parser gives a frame's length, and stepping by that length yields the frame
 * offsets. One layout search works out where the Info fields lie, and both reading and rewriting
 * go through it, so they agree on positions. Rewriting copies the given frame, replaces the fields
 * that describe the audio, and computes the tag's own checksum after all else.
 */
#include "Mp3InfoFrame.h"

#include <algorithm>
#include <stdexcept>

namespace velmor {

namespace {

// The cast keeps bytes from 0x80 up positive: a signed char would spread its sign bit over the
// higher bytes when shifted and combined.
unsigned byteAt(const std::string &bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

uint32_t read32(const std::string &bytes, size_t at) {
    return byteAt(bytes, at) << 24 | byteAt(bytes, at + 1) << 16 | byteAt(bytes, at + 2) << 8 |
           byteAt(bytes, at + 3);
}

void write32(std::string &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

void write16(std::string &bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value);
}

// The length of the frame whose header is at `at`, or 0 when there is none.
size_t frameLength(const std::string &bytes, size_t at) {
    return mp3FrameHeaderAt(bytes, at).length;
}

// Where the fields of the Info frame at the start of bytes are; absent ones stay 0.
struct Layout {
    // Offset 0 can mean absent because the frame header occupies it.
    size_t flags = 0, frames = 0, bytes = 0, toc = 0, lameTag = 0;
};

constexpr size_t kLameTagSize = 36;
// Within the encoder's tag: delay and padding (12 bits each), music length, the two checksums.
constexpr size_t kDelayPadding = 21, kMusicLength = 28, kMusicCrc = 32, kTagCrc = 34;

std::optional<Layout> layoutOf(const std::string &bytes, size_t frameSize) {
    const bool mono = (byteAt(bytes, 3) >> 6) == 3;
    const bool protectedByCrc = (byteAt(bytes, 1) & 1) == 0;
    // The tag follows the 4 header bytes, an optional 2-byte CRC and the side information (17
    // bytes mono, 32 otherwise): offset 36 for stereo without a CRC.
    size_t at = 4 + (protectedByCrc ? 2 : 0) + (mono ? 17 : 32);
    if (at + 8 > frameSize ||
        (bytes.compare(at, 4, "Info") != 0 && bytes.compare(at, 4, "Xing") != 0))
        return std::nullopt;
    Layout layout;
    layout.flags = at + 4;
    const uint32_t flags = read32(bytes, layout.flags);
    at += 8;
    // The fields are packed in flag order, so each one present moves those after it. With all four
    // flags and the tag at 36: frames at 44, bytes at 48, table at 52, encoder's tag at 156.
    if (flags & 1)
        layout.frames = at, at += 4;
    if (flags & 2)
        layout.bytes = at, at += 4;
    if (flags & 4)
        layout.toc = at, at += 100;
    if (flags & 8)
        at += 4; // quality
    // read() and rewrite() use both counts without asking again, so a frame lacking either is
    // refused; the seek table alone may be absent.
    if (!layout.frames || !layout.bytes || at + kLameTagSize > frameSize)
        return std::nullopt;
    layout.lameTag = at;
    return layout;
}

} // namespace

Mp3FrameHeader mp3FrameHeaderAt(const std::string &bytes, size_t at) {
    static const int kBitratesKbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                          112, 128, 160, 192, 224, 256, 320, 0};
    static const int kSampleRates[4] = {44100, 48000, 32000, 0};
    // MPEG-1 (version bits 11), Layer III (layer bits 01).
    if (at + 4 > bytes.size() || byteAt(bytes, at) != 0xFF ||
        (byteAt(bytes, at + 1) & 0xFE) != 0xFA)
        return {};
    const int bitrate = kBitratesKbps[byteAt(bytes, at + 2) >> 4];
    const int rate = kSampleRates[(byteAt(bytes, at + 2) >> 2) & 0x03];
    // A zero table entry is an index with no fixed rate; refusing it here also avoids dividing by
    // zero below.
    if (!bitrate || !rate)
        return {};
    const size_t padding = (byteAt(bytes, at + 2) >> 1) & 1;
    // 128 kbit/s at 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 with the padding bit
    // set.
    return {static_cast<size_t>(144 * bitrate * 1000 / rate) + padding, rate};
}

std::vector<size_t> mp3FrameOffsets(const std::string &bytes, size_t from) {
    std::vector<size_t> offsets;
    size_t at = from;
    // A length of 0 ends the walk, so it cannot stall, and a frame cut short by the end of the
    // bytes is not counted.
    for (size_t length; (length = frameLength(bytes, at)) && at + length <= bytes.size();
         at += length)
        offsets.push_back(at);
    offsets.push_back(at);
    return offsets;
}

uint16_t infoCrc16(const char *data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        // 0xA001 is 0x8005 with its bits reversed, matching the shift to the right.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

std::optional<InfoFrame> InfoFrame::read(const std::string &file) {
    const size_t frameSize = frameLength(file, 0);
    if (!frameSize || frameSize > file.size())
        return std::nullopt;
    const std::optional<Layout> layout = layoutOf(file, frameSize);
    if (!layout)
        return std::nullopt;
    InfoFrame info;
    info.frameSize = frameSize;
    info.frames = read32(file, layout->frames);
    info.bytes = read32(file, layout->bytes);
    const size_t tag = layout->lameTag;
    const uint32_t delayPadding = byteAt(file, tag + kDelayPadding) << 16 |
                                  byteAt(file, tag + kDelayPadding + 1) << 8 |
                                  byteAt(file, tag + kDelayPadding + 2);
    // The 24 bits hold delay above padding: 0x240451 is delay 0x240 (576) and padding 0x451
    // (1105).
    info.delay = static_cast<int>(delayPadding >> 12);
    info.padding = static_cast<int>(delayPadding & 0xFFF);
    info.musicLength = read32(file, tag + kMusicLength);
    info.musicCrc = static_cast<uint16_t>(byteAt(file, tag + kMusicCrc) << 8 |
                                          byteAt(file, tag + kMusicCrc + 1));
    const uint16_t tagCrc =
        static_cast<uint16_t>(byteAt(file, tag + kTagCrc) << 8 | byteAt(file, tag + kTagCrc + 1));
    info.tagCrcMatches = tagCrc == infoCrc16(file.data(), tag + kTagCrc);
    return info;
}

std::string InfoFrame::rewrite(const std::string &infoFrame, const std::string &audio, int delay,
                               int padding) {
    // layoutOf() looks at the first four bytes before it checks any size.
    const std::optional<Layout> found =
        infoFrame.size() >= 4 ? layoutOf(infoFrame, infoFrame.size()) : std::nullopt;
    if (!found || delay < 0 || delay > 0xFFF || padding < 0 || padding > 0xFFF)
        throw std::runtime_error("Info frame: no encoder's tag to rewrite, or delay or padding "
                                 "out of range");
    const Layout &layout = *found;
    const std::vector<size_t> frames = mp3FrameOffsets(audio);
    if (frames.back() != audio.size())
        throw std::runtime_error("Info frame: the audio does not end with a whole frame");
    const size_t frameCount = frames.size() - 1;
    const size_t total = infoFrame.size() + audio.size();
    std::string out = infoFrame;
    write32(out, layout.frames, static_cast<uint32_t>(frameCount));
    write32(out, layout.bytes, static_cast<uint32_t>(total));
    if (layout.toc) {
        // The seek table: where each hundredth of the stream starts, in 256ths of the file.
        for (size_t i = 0; i < 100; ++i) {
            // The index stays below frameCount, or is 0 for empty audio, where frames still has
            // its end entry. With 200 frames, entry 50 points at frame 100.
            const size_t at = infoFrame.size() + frames[i * frameCount / 100];
            out[layout.toc + i] = static_cast<char>(std::min<size_t>(255, at * 256 / total));
        }
    }
    const size_t tag = layout.lameTag;
    const uint32_t delayPadding =
        static_cast<uint32_t>(delay) << 12 | static_cast<uint32_t>(padding);
    out[tag + kDelayPadding] = static_cast<char>(delayPadding >> 16);
    out[tag + kDelayPadding + 1] = static_cast<char>(delayPadding >> 8);
    out[tag + kDelayPadding + 2] = static_cast<char>(delayPadding);
    write32(out, tag + kMusicLength, static_cast<uint32_t>(total));
    write16(out, tag + kMusicCrc, infoCrc16(audio.data(), audio.size()));
    // Must stay the last write: this checksum covers every byte before it, the music checksum
    // included.
    write16(out, tag + kTagCrc, infoCrc16(out.data(), tag + kTagCrc));
    return out;
}

} // namespace velmor
