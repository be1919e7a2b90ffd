// The pool of audio clips that every track of the catalogue plays: a few real MP3 files, made
// once into the data folder and shared, so a catalogue of any size costs the disk of the pool.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velmor::service {

struct Clip {
    std::string fileName;
    std::shared_ptr<const std::string> bytes; // the whole file, served from memory
    int durationMs = 0;                       // from the frames actually in the file
};

class AudioPool {
  public:
    // Loads the pool from dir/audio, making the clips that are missing. With shortClips the
    // pool holds a few clips of one to three seconds, for tests that need playback to end soon.
    AudioPool(const std::string &dataDir, int clipCount, bool shortClips);

    size_t size() const { return m_clips.size(); }
    const Clip &clip(size_t index) const { return m_clips[index % m_clips.size()]; }

  private:
    std::vector<Clip> m_clips;
};

// The length of an MPEG-1 Layer III stream in milliseconds, counted from its frame headers.
int mp3DurationMs(const std::string &bytes);

} // namespace velmor::service
