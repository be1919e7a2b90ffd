// The listener's state that edits change: liked tracks, own playlists and play reports. Every
// change is written to the data folder (atomically, before the reply goes out) so a restart
// keeps it. Guarded by one mutex: edits are rare next to reads, and a file write per edit is the
// cost that matters.
#pragma once

#include "Catalogue.h"
#include "Json.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor::service {

struct Like {
    int trackId = 0;
    long long timestamp = 0;
};

struct PlayReport {
    long long receivedUnix = 0;
    std::map<std::string, std::string> fields; // the form fields as sent
};

class StateStore {
  public:
    // Reads dataDir/state; on first start seeds it from the catalogue's initial collection.
    StateStore(const std::string &dataDir, const Catalogue &catalogue);

    std::vector<Like> likes() const;
    int libraryRevision() const;
    // Adds or removes the given ids; returns the new revision.
    int addLikes(const std::vector<int> &ids);
    int removeLikes(const std::vector<int> &ids);

    std::vector<PlaylistRecord> playlists() const;
    std::optional<PlaylistRecord> playlist(int kind) const;
    PlaylistRecord createPlaylist(const std::string &title, const std::string &visibility);
    bool deletePlaylist(int kind);
    // One step of a playlist diff: insert ids at position at, or remove the entries from..to-1;
    // positions are clamped to the list as the earlier steps left it.
    struct TrackEdit {
        bool insert = true;
        int at = 0, from = 0, to = 0;
        std::vector<int> ids;
    };
    // Applies the steps in order as one change: under one lock, so no other edit comes between
    // them, with one new revision and one write. Null, and nothing changed, when there is no
    // such playlist; no steps change nothing either.
    std::optional<PlaylistRecord> editTracks(int kind, const std::vector<TrackEdit> &edits);

    void addReport(PlayReport report);
    size_t reportCount() const;

    // The state as the debug paths show it.
    Json likesJson() const;
    Json playlistsJson() const;
    Json reportsJson() const;

  private:
    Json likesDocumentLocked() const;
    Json playlistsDocumentLocked() const;
    Json reportsDocumentLocked() const;
    void saveLikesLocked() const;
    void savePlaylistsLocked() const;
    void saveReportsLocked() const;

    const std::string m_dir;
    const int m_uid;
    mutable std::mutex m_mutex; // guards everything below
    std::vector<Like> m_likes;
    int m_libraryRevision = 1;
    std::vector<PlaylistRecord> m_playlists;
    int m_nextKind = 1001;
    std::vector<PlayReport> m_reports;
};

} // namespace velmor::service
