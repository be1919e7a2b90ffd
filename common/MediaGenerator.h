// Real media files for tests and the stand-in service: MP3 audio made with libmp3lame and PNG
// images made with libpng. Everything is made in memory and returned as bytes.
#pragma once

#include <cstdint>
#include <string>

namespace velmor {

struct ToneSpec {
    double seconds = 1.0;        // length of the clip
    double frequencyHz = 440.0;  // pitch of the tone
    double beatsPerMinute = 0.0; // 0: a steady tone; otherwise the tone pulses at this rate
    int sampleRate = 44100;
    int bitrateKbps = 128;
};

// An MP3 file (MPEG-1 Layer III frames, constant bit rate) of the given tone. Throws
// std::runtime_error when the encoder fails.
std::string makeMp3(const ToneSpec &tone);

// A PNG image of width x height filled with rgb (0xRRGGBB); when initials is given (one or two
// ASCII letters or digits), they are drawn in a lighter block font in the middle. Throws
// std::runtime_error when the encoder fails.
std::string makePng(int width, int height, uint32_t rgb, const std::string &initials = {});

} // namespace velmor
