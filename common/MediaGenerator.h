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
    // More notes sounding with frequencyHz, sharing its loudness: a chord.
    std::vector<double> chordHz = {};
};

// The samples of the tone as makeMp3() encodes them: mono, 16 bits. For measuring what a player
// makes of the file.
std::vector<short> toneSamples(const ToneSpec &tone);

// An MP3 file (MPEG-1 Layer III frames, constant bit rate) of the given tone. Throws
// std::runtime_error when the encoder fails.
std::string makeMp3(const ToneSpec &tone);

// An album of pieces that play into each other without a gap: the tone (its fades at the
// album's two ends only) is encoded once as one stream, and each piece's file is cut from that
// stream. Every frame stands alone (no bit reservoir) and each file starts one frame ahead of
// its piece, so a fresh decoder is settled by the time the piece begins; the file's Info frame
// carries the delay and padding that cut it to exactly its piece's samples. Decoded piece after
// piece, the album is sample for sample the whole stream decoded in one go.
struct GaplessAlbum {
    std::string whole;               // the whole stream in one file, for comparison
    std::vector<std::string> pieces; // one file per piece, in order
    std::vector<size_t> pieceSamples;
};

// pieceSeconds are rounded to whole samples; tone.seconds is their sum. Throws
// std::runtime_error when the encoder fails or a piece is empty.
GaplessAlbum makeGaplessAlbum(ToneSpec tone, const std::vector<double> &pieceSeconds);

// The stand-in service's gapless album and the benchmark's reference: a held chord cut into
// movements of whole hundredths of a second (so every length is a whole number of samples and
// of milliseconds); short ones for tests that need playback to end soon.
struct GaplessAlbumRecipe {
    ToneSpec tone;
    std::vector<double> pieceSeconds;
};
GaplessAlbumRecipe standInGaplessAlbum(bool shortPieces);

// A PNG image of width x height filled with rgb (0xRRGGBB); when initials is given (one or two
// ASCII letters or digits), they are drawn in a lighter block font in the middle. Throws
// std::runtime_error when the encoder fails.
std::string makePng(int width, int height, uint32_t rgb, const std::string &initials = {});

} // namespace velmor
