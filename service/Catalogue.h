// The generated catalogue: artists, albums, tracks, podcasts with their episodes, and the
// playlists of other accounts, all made from a seed so that every start with the same seed and
// sizes shows the same music. Read-only once built; safe to read from many threads.
#pragma once

#include "AudioPool.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::service {

struct CatalogueSize {
    int tracks = 600; // music tracks (podcast episodes come on top)
    int podcasts = 6;
    int episodesPerPodcast = 5;
    int playlists = 6;        // the listener's own playlists on first start
    int liked = 25;           // the listener's liked tracks on first start
    int publicPlaylists = 12; // playlists of other accounts, found by search
};

struct Artist {
    int id = 0;
    std::string name;
    std::string foldedName;
};

struct Album {
    int id = 0;
    std::string title;
    std::string foldedTitle;
    size_t artist = 0;
    int year = 0;
    std::string genre;
    std::vector<size_t> tracks; // indices into tracks(), in album order
    bool isPodcast = false;
};

struct Track {
    int id = 0;
    std::string title;
    std::string foldedTitle;
    size_t album = 0;
    size_t artist = 0;
    size_t clip = 0; // index into the audio pool
    int durationMs = 0;
    bool isEpisode = false;
};

// A playlist as the service keeps it; the listener's own ones live in the state store.
struct PlaylistRecord {
    int uid = 0;
    int kind = 0;
    std::string title;
    std::string description;
    std::string visibility = "public";
    std::string ownerLogin;
    std::string ownerName;
    std::string generatedType; // feed playlists only
    int revision = 1;
    long long createdUnix = 0;
    long long modifiedUnix = 0;
    std::vector<int> trackIds;
};

struct SearchHits {
    std::vector<size_t> tracks, albums, podcasts, episodes; // indices
    std::vector<const PlaylistRecord *> playlists;
    size_t trackTotal = 0, albumTotal = 0, podcastTotal = 0, episodeTotal = 0, playlistTotal = 0;
};

class Catalogue {
  public:
    static constexpr int kFirstTrackId = 10001;
    static constexpr int kFirstAlbumId = 20001;
    static constexpr int kFirstArtistId = 30001;
    static constexpr int kSystemUid = 1000; // owner of the generated feed playlists

    Catalogue(uint64_t seed, const CatalogueSize &size, const AudioPool &audio);

    int listenerUid() const { return m_listenerUid; }
    const std::vector<Track> &tracks() const { return m_tracks; }
    const std::vector<Album> &albums() const { return m_albums; }
    const std::vector<Artist> &artists() const { return m_artists; }
    // The seeded music tracks, first in tracks(); podcast episodes and the gapless album follow.
    size_t musicTrackCount() const { return m_musicTrackCount; }

    const Track *trackById(int id) const;
    const Album *albumById(int id) const;
    const Artist *artistById(int id) const;

    const std::vector<PlaylistRecord> &feedPlaylists() const { return m_feedPlaylists; }
    const std::vector<PlaylistRecord> &publicPlaylists() const { return m_publicPlaylists; }
    // A playlist of another account (feed or public), or null.
    const PlaylistRecord *otherPlaylist(int uid, int kind) const;
    // The suggested tracks of the feed, one list per day, newest day first.
    const std::vector<std::pair<std::string, std::vector<int>>> &feedDays() const {
        return m_feedDays;
    }

    // The listener's collection on first start.
    const std::vector<PlaylistRecord> &initialPlaylists() const { return m_initialPlaylists; }
    const std::vector<int> &initialLikes() const { return m_initialLikes; }

    // The radio's call-th batch: count music tracks that no nearby batch repeats.
    std::vector<int> radioBatch(uint64_t call, size_t count) const;

    // Case-insensitive substring search (Cyrillic included) over titles and artist names; at
    // most limit hits per section, with the section totals.
    SearchHits search(const std::string &query, size_t limit) const;

  private:
    void addGaplessAlbum(const AudioPool &audio);

    int m_listenerUid = 0;
    uint64_t m_seed = 0;
    std::vector<Artist> m_artists;
    std::vector<Album> m_albums;
    std::vector<Track> m_tracks;
    size_t m_musicTrackCount = 0;
    std::vector<PlaylistRecord> m_feedPlaylists;
    std::vector<PlaylistRecord> m_publicPlaylists;
    std::vector<std::pair<std::string, std::vector<int>>> m_feedDays;
    std::vector<PlaylistRecord> m_initialPlaylists;
    std::vector<int> m_initialLikes;
};

} // namespace velmor::service
