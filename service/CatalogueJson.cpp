/*
 * Turns catalogue records into the nested JSON objects of the API replies. A track holds its album
 * and artist, an album holds its artist, and a playlist can hold whole tracks, each built anew by
 * the method for that type, so a field changed in one method shows up wherever that object is
 * nested. Child objects are filled first and then moved into their parent, after which the local
 * handle is not used again. Albums and tracks find their relations by index, so they must come
 * from the catalogue this object was given, while playlists go by track id and tolerate unknown
 * ones.
 */
#include "CatalogueJson.h"

#include "Clock.h"

namespace velmor::service {

// An album with id 20001 gives "<host>/covers/album/20001/%%". For playlists the id part joins uid
// and kind, as in "1000-100001", because neither identifies one alone.
std::string CatalogueJson::coverText(const std::string &kind, const std::string &id) const {
    return m_host + "/covers/" + kind + "/" + id + "/%%";
}

// The innermost object: it names no albums or tracks, so nesting ends here.
Json CatalogueJson::artist(const Artist &artist) const {
    Json object = jsonObject();
    putNumber(object.get(), "id", artist.id);
    putString(object.get(), "name", artist.name);
    putBool(object.get(), "various", false);
    putBool(object.get(), "composer", false);
    // The cover is a list with one entry here, unlike albums and tracks, which give theirs as a
    // plain string.
    Json covers = jsonArray();
    Json cover = jsonObject();
    putString(cover.get(), "type", "from-artist-photos");
    putString(cover.get(), "uri", coverText("artist", std::to_string(artist.id)));
    putString(cover.get(), "prefix", std::to_string(artist.id));
    append(covers.get(), std::move(cover));
    put(object.get(), "cover", std::move(covers));
    return object;
}

Json CatalogueJson::album(const Album &album) const {
    const std::string cover =
        coverText(album.isPodcast ? "podcast" : "album", std::to_string(album.id));
    Json object = jsonObject();
    putNumber(object.get(), "id", album.id);
    putString(object.get(), "title", album.title);
    putString(object.get(), "type", album.isPodcast ? "podcast" : "music");
    putString(object.get(), "metaType", album.isPodcast ? "podcast" : "music");
    putNumber(object.get(), "year", album.year);
    // The catalogue knows only the year, so the date is always its first of January.
    putString(object.get(), "releaseDate", std::to_string(album.year) + "-01-01T00:00:00+03:00");
    putString(object.get(), "coverUri", cover);
    putString(object.get(), "ogImage", cover);
    putString(object.get(), "genre", album.genre);
    // Only the number of tracks goes in, not the tracks: each track embeds its album, so listing
    // them here would recurse without end.
    putNumber(object.get(), "trackCount", static_cast<double>(album.tracks.size()));
    putBool(object.get(), "recent", false);
    putBool(object.get(), "veryImportant", false);
    Json artists = jsonArray();
    // album.artist is an index into artists(), not an id, so it must not go through artistById.
    append(artists.get(), artist(m_catalogue.artists()[album.artist]));
    put(object.get(), "artists", std::move(artists));
    Json labels = jsonArray();
    Json label = jsonObject();
    // Spreads albums over the label ids 1 to 7: album 20001 leaves remainder 2 and gets label 3.
    putNumber(label.get(), "id", 1 + album.id % 7);
    putString(label.get(), "name", album.isPodcast ? "Velmor Podcasts" : "Velmor Records");
    append(labels.get(), std::move(label));
    put(object.get(), "labels", std::move(labels));
    putBool(object.get(), "available", true);
    putBool(object.get(), "availableForPremiumUsers", true);
    putBool(object.get(), "availableForMobile", true);
    putBool(object.get(), "availablePartially", false);
    return object;
}

Json CatalogueJson::track(const Track &track) const {
    const Album &album = m_catalogue.albums()[track.album];
    const std::string cover =
        coverText(album.isPodcast ? "podcast" : "album", std::to_string(album.id));
    const std::string id = std::to_string(track.id);
    Json object = jsonObject();
    // Track ids go out as strings, whereas album and artist ids are numbers.
    putString(object.get(), "id", id);
    putString(object.get(), "realId", id);
    putString(object.get(), "title", track.title);
    putString(object.get(), "type", track.isEpisode ? "podcast-episode" : "music");
    putBool(object.get(), "available", true);
    putBool(object.get(), "availableForPremiumUsers", true);
    putBool(object.get(), "availableFullWithoutPermission", false);
    putNumber(object.get(), "durationMs", track.durationMs);
    // The size of the file the track plays: 128 kbit/s mono.
    putNumber(object.get(), "fileSize", static_cast<double>(track.durationMs) * 16);
    // A preview lasts at most 30 seconds and never longer than the track: a clip of 2000 ms
    // reports 2000.
    putNumber(object.get(), "previewDurationMs", std::min(track.durationMs, 30000));
    putString(object.get(), "storageDir", "");
    // Marks every third music track by its id, so the answer is the same on each request: 10002
    // has lyrics, 10001 has not. Episodes never do.
    putBool(object.get(), "lyricsAvailable", !track.isEpisode && track.id % 3 == 0);
    putBool(object.get(), "rememberPosition", track.isEpisode);
    putString(object.get(), "coverUri", cover);
    putString(object.get(), "ogImage", cover);
    Json major = jsonObject();
    putNumber(major.get(), "id", 1);
    putString(major.get(), "name", "VELMOR");
    put(object.get(), "major", std::move(major));
    Json normalization = jsonObject();
    putNumber(normalization.get(), "gain", -6.5);
    putNumber(normalization.get(), "peak", 31000);
    put(object.get(), "normalization", std::move(normalization));
    Json artists = jsonArray();
    append(artists.get(), artist(m_catalogue.artists()[track.artist]));
    put(object.get(), "artists", std::move(artists));
    Json albums = jsonArray();
    // A fresh object for this track alone, so the position can be added to it below. The this-> is
    // needed because the local variable album hides the method.
    Json albumObject = this->album(album);
    Json position = jsonObject();
    putNumber(position.get(), "volume", 1);
    // Positions count from 1, so the album's third track gets 3. The track is recognised by its
    // address, so the argument must be the element inside tracks(); a copy would match nothing and
    // keep the 1.
    int index = 1;
    for (size_t i = 0; i < album.tracks.size(); ++i)
        if (&m_catalogue.tracks()[album.tracks[i]] == &track)
            index = static_cast<int>(i) + 1;
    putNumber(position.get(), "index", index);
    put(albumObject.get(), "trackPosition", std::move(position));
    append(albums.get(), std::move(albumObject));
    put(object.get(), "albums", std::move(albums));
    return object;
}

Json CatalogueJson::playlist(const PlaylistRecord &playlist, bool withTracks) const {
    const std::string cover =
        coverText("playlist", std::to_string(playlist.uid) + "-" + std::to_string(playlist.kind));
    Json object = jsonObject();
    putNumber(object.get(), "uid", playlist.uid);
    putNumber(object.get(), "kind", playlist.kind);
    putString(object.get(), "title", playlist.title);
    putString(object.get(), "description", playlist.description);
    putString(object.get(), "descriptionFormatted", playlist.description);
    putString(object.get(), "playlistUuid",
              "pl-" + std::to_string(playlist.uid) + "-" + std::to_string(playlist.kind));
    putBool(object.get(), "available", true);
    putBool(object.get(), "collective", false);
    Json covers = jsonArray();
    Json coverObject = jsonObject();
    putString(coverObject.get(), "type", "pic");
    putString(coverObject.get(), "uri", cover);
    // Only feed playlists have a generatedType, so this is false for those of the listener and of
    // other users.
    putBool(coverObject.get(), "custom", !playlist.generatedType.empty());
    append(covers.get(), std::move(coverObject));
    put(object.get(), "cover", std::move(covers));
    Json coverWithoutText = jsonObject();
    putString(coverWithoutText.get(), "type", "pic");
    putString(coverWithoutText.get(), "uri", cover);
    put(object.get(), "coverWithoutText", std::move(coverWithoutText));
    putString(object.get(), "created", isoTime(playlist.createdUnix));
    putString(object.get(), "modified", isoTime(playlist.modifiedUnix));
    putString(object.get(), "backgroundColor", "#2b3a55");
    putString(object.get(), "textColor", "#ffffff");
    putBool(object.get(), "isBanner", false);
    putBool(object.get(), "isPremiere", false);
    putString(object.get(), "ogImage", cover);
    Json owner = jsonObject();
    putNumber(owner.get(), "uid", playlist.uid);
    putString(owner.get(), "login", playlist.ownerLogin);
    putString(owner.get(), "name", playlist.ownerName);
    putString(owner.get(), "sex", "unknown");
    putBool(owner.get(), "verified", playlist.uid == Catalogue::kSystemUid);
    put(object.get(), "owner", std::move(owner));
    putNumber(object.get(), "revision", playlist.revision);
    // Follows the revision, so the two numbers change together.
    putNumber(object.get(), "snapshot", playlist.revision);
    put(object.get(), "tags", jsonArray());
    putString(object.get(), "visibility", playlist.visibility);
    // Derived from the kind to stay the same between requests: kind 1000 shows 30 likes, since 97
    // * 10 = 970.
    putNumber(object.get(), "likesCount", playlist.kind % 97);
    putBool(object.get(), "everPlayed", false);
    // For other playlists both keys are left out altogether rather than sent empty.
    if (!playlist.generatedType.empty()) {
        putString(object.get(), "generatedPlaylistType", playlist.generatedType);
        putString(object.get(), "idForFrom", playlist.generatedType);
    }
    Json counter = jsonObject();
    putNumber(counter.get(), "value", 1);
    putString(counter.get(), "description", "1 день");
    putString(counter.get(), "descriptionNext", "2 дня");
    putBool(counter.get(), "updated", false);
    put(object.get(), "playCounter", std::move(counter));

    // Summed in long long, since the durations of a long playlist could exceed an int of
    // milliseconds.
    long long durationMs = 0;
    int count = 0;
    Json entries = jsonArray();
    for (int id : playlist.trackIds) {
        const Track *track = m_catalogue.trackById(id);
        if (!track)
            continue; // left over from another catalogue: nothing to show for it
        durationMs += track->durationMs;
        ++count;
        // Comes after the tally, so the short form reports the same count and duration as the full
        // one.
        if (!withTracks)
            continue;
        Json entry = jsonObject();
        putNumber(entry.get(), "id", id);
        putNumber(entry.get(), "playCount", 0);
        putBool(entry.get(), "recent", false);
        putString(entry.get(), "timestamp", isoTime(playlist.modifiedUnix));
        // Here the local pointer track hides the method of that name, hence this->.
        put(entry.get(), "track", this->track(*track));
        append(entries.get(), std::move(entry));
    }
    // Counts the tracks found, not trackIds.size(), so the number agrees with the entries when
    // some ids are skipped.
    putNumber(object.get(), "trackCount", count);
    putNumber(object.get(), "durationMs", static_cast<double>(durationMs));
    if (withTracks)
        put(object.get(), "tracks", std::move(entries));
    return object;
}

} // namespace velmor::service
