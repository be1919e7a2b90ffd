// The printed "result" of a playlist's reply, made once per version of the playlist. Building and
// printing the JSON of 10,000 tracks takes about 300 ms (a few dozen nodes per track, numbers
// printed and read back), where a real service answers from what it has stored; so the text is
// kept until the playlist changes.
//
// A version is the playlist's revision, times, title and track count: every change to an own
// playlist's tracks bumps its revision and modified time, and the catalogue's playlists never
// change.
//
// Threads: any (the server's worker threads); the kept texts are guarded by m_mutex.
#pragma once

#include "CatalogueJson.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace velmor::service {

class PlaylistReplies {
  public:
    explicit PlaylistReplies(const CatalogueJson &json) : m_json(json) {}

    // The playlist with its tracks, printed; the same text for every request of one version.
    std::shared_ptr<const std::string> printedResult(const PlaylistRecord &playlist);

  private:
    struct Printed {
        std::string version;
        std::shared_ptr<const std::string> text;
    };

    const CatalogueJson &m_json;
    std::mutex m_mutex;
    std::map<std::pair<int, int>, Printed> m_printed; // by uid and kind; guarded by m_mutex
};

} // namespace velmor::service
