// Real media files for tests and the stand-in service: MP3 audio made with libmp3lame and PNG
// images made with libpng. Everything is made in memory and returned as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct ToneSpec {
    double seconds = 1.0;        // length of the clip
    double frequencyHz = 440.0;  // pitch of the tone
    double beatsPerMinute = 0.0; // 0: a steady tone; otherwise the tone pulses at this rate
    int sampleRate = 44100;
    int bitrateKbps = 128;
    // One piece of a longer tone, for clips that play into each other without a gap: the piece
    // starts this far into the tone (the wave carries on where the piece before stopped), has no
    // fades, and its file carries the encoder's delay and padding (an Info frame with the
    // encoder's tag at its start), so that a player can cut both and join the pieces exactly.
    bool isGaplessPiece = false;
    double pieceStartSeconds = 0.0;
};

// The samples of the tone as makeMp3() encodes them: mono, 16 bits. For measuring what a player
// makes of the file.
std::vector<short> toneSamples(const ToneSpec &tone);

// An MP3 file (MPEG-1 Layer III frames, constant bit rate) of the given tone. Throws
// std::runtime_error when the encoder fails.
std::string makeMp3(const ToneSpec &tone);

// A PNG image of width x height filled with rgb (0xRRGGBB); when initials is given (one or two
// ASCII letters or digits), they are drawn in a lighter block font in the middle. Throws
// std::runtime_error when the encoder fails.
std::string makePng(int width, int height, uint32_t rgb, const std::string &initials = {});

} // namespace velmor
