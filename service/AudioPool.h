// The pool of audio clips that every track of the catalogue plays: a few real MP3 files, made
// once into the data folder and shared, so a catalogue of any size costs the disk of the pool.
// Beside the pool, the pieces of the gapless album: one held chord cut into files that play into
// each other without a gap (see makeGaplessAlbum), each the audio of one track of that album.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velmor::service {

struct Clip {
    std::string fileName;
    std::shared_ptr<const std::string> bytes; // the whole file, served from memory
    int durationMs = 0;                       // of the audio the file decodes to
};

class AudioPool {
  public:
    // Loads the pool and the album from dir/audio, making the files that are missing. With
    // shortClips the pool holds a few clips of one to three seconds, and the album's pieces are
    // as short, for tests that need playback to end soon.
    AudioPool(const std::string &dataDir, int clipCount, bool shortClips);

    // The clips catalogue tracks are drawn from: indices [0, size()).
    size_t size() const { return m_poolSize; }
    size_t gaplessPieceCount() const { return m_clips.size() - m_poolSize; }
    // The index of the album's piece-th file, for clip().
    size_t gaplessPiece(size_t piece) const { return m_poolSize + piece; }
    // A pool clip or an album piece; pool indices past the pool wrap around it.
    const Clip &clip(size_t index) const {
        return m_clips[index < m_clips.size() ? index : index % m_poolSize];
    }

  private:
    std::vector<Clip> m_clips; // the pool, then the album's pieces
    size_t m_poolSize = 0;
};

// The length of an MPEG-1 Layer III stream in milliseconds, counted from its frame headers.
int mp3DurationMs(const std::string &bytes);

} // namespace velmor::service
