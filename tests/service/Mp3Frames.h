// Walks the frames of an MPEG-1 Layer III stream by their headers, the way a decoder finds them,
// so tests can tell real audio of a given length from bytes that merely start like it.
#pragma once

#include <cstddef>
#include <string>

namespace velmor::test {

struct Mp3Scan {
    size_t frames = 0;    // frames found back to back from the first one
    size_t bytesLeft = 0; // bytes after the last whole frame (0 for a clean stream)
    int sampleRate = 0;   // of the first frame
    bool startsWithSync = false;

    double seconds() const {
        return sampleRate ? static_cast<double>(frames) * 1152.0 / sampleRate : 0.0;
    }
};

inline Mp3Scan scanMp3(const std::string &bytes) {
    static const int kBitratesKbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                          112, 128, 160, 192, 224, 256, 320, 0};
    static const int kSampleRates[4] = {44100, 48000, 32000, 0};
    Mp3Scan scan;
    size_t at = 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // An ID3v2 tag in front is skipped by its stored size (four 7-bit bytes).
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0)
        at = 10 + ((byte(6) & 0x7F) << 21 | (byte(7) & 0x7F) << 14 | (byte(8) & 0x7F) << 7 |
                   (byte(9) & 0x7F));
    scan.startsWithSync =
        at + 1 < bytes.size() && byte(at) == 0xFF && (byte(at + 1) & 0xE0) == 0xE0;
    while (at + 4 <= bytes.size()) {
        // MPEG-1 (version bits 11), Layer III (layer bits 01).
        if (byte(at) != 0xFF || (byte(at + 1) & 0xFE) != 0xFA)
            break;
        int bitrate = kBitratesKbps[byte(at + 2) >> 4];
        int sampleRate = kSampleRates[(byte(at + 2) >> 2) & 0x03];
        int padding = (byte(at + 2) >> 1) & 0x01;
        if (!bitrate || !sampleRate)
            break;
        size_t length = static_cast<size_t>(144 * bitrate * 1000 / sampleRate + padding);
        if (at + length > bytes.size())
            break;
        if (!scan.sampleRate)
            scan.sampleRate = sampleRate;
        ++scan.frames;
        at += length;
    }
    scan.bytesLeft = bytes.size() > at ? bytes.size() - at : 0;
    return scan;
}

} // namespace velmor::test
