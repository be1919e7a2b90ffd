// The frames of an MPEG-1 Layer III stream and the Info frame in front of it: the frame that
// holds no audio but the stream's frame and byte counts, a seek table, and the encoder's tag
// with its delay and padding, which tell a decoder how many samples to drop at each end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

constexpr size_t kFrameSamples = 1152; // samples a Layer III frame decodes to
constexpr size_t kDecoderDelay = 529;  // how far a decoder's output lags its input

// The header of the frame that starts at `at`: the frame's length in bytes and its sample rate,
// both 0 where no MPEG-1 Layer III frame starts there.
struct Mp3FrameHeader {
    size_t length = 0;
    int sampleRate = 0;
};
Mp3FrameHeader mp3FrameHeaderAt(const std::string &bytes, size_t at);

// The byte offsets of the frames found back to back from `from`; the last entry is where the
// last whole frame ends.
std::vector<size_t> mp3FrameOffsets(const std::string &bytes, size_t from = 0);

// CRC-16 (polynomial 0x8005, bits in reverse, from zero), as the encoder's tag uses it.
uint16_t infoCrc16(const char *data, size_t size, uint16_t crc = 0);

struct InfoFrame {
    size_t frameSize = 0;
    uint32_t frames = 0; // audio frames after the Info frame
    uint32_t bytes = 0;  // the whole file, the Info frame included
    int delay = 0;       // samples the encoder put in front
    int padding = 0;     // samples it added at the end
    uint32_t musicLength = 0;
    uint16_t musicCrc = 0; // of the audio frames
    bool tagCrcMatches = false;

    // The samples the file decodes to once delay and padding are cut.
    long long samples() const {
        return static_cast<long long>(frames) * static_cast<long long>(kFrameSamples) - delay -
               padding;
    }

    // The Info frame (with the encoder's tag) at the start of file, or nothing.
    static std::optional<InfoFrame> read(const std::string &file);
    // An Info frame for `audio` (whole frames) made from infoFrame, one with the encoder's tag:
    // its counts, seek table, delay, padding and checksums describe audio.
    static std::string rewrite(const std::string &infoFrame, const std::string &audio, int delay,
                               int padding);
};

} // namespace velmor
