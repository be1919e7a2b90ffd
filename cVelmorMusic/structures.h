/* Catalogue records: plain C records filled from the service's JSON objects.
 *
 * A record owns every text and array it points to, recursively (a track owns its albums, an
 * album its artists, an artist its covers). Field kinds:
 *  - texts (char *): a copy of the member's string, or null when the member is absent or not a
 *    string;
 *  - ints: the member's number truncated toward zero and clamped to the 32-bit range; true
 *    gives 1, every other kind 0;
 *  - flags (bool, one byte): the int view of the member is non-zero;
 *  - arrays: a run of records with its count right behind it, filled only from a JSON array
 *    (an empty array gives an allocated run of zero elements); null and 0 otherwise;
 *  - embedded records: filled from the member's object, else all-empty.
 * Member names are matched without regard to letter case.
 *
 * init_X fills an all-empty (zeroed) record from a JSON object; free_X releases what the record
 * owns, sets those pointers back to null and leaves the record itself to the caller. Array
 * elements and embedded records are released with their owner, never on their own.
 *
 * When an allocation fails, "malloc" and the reason are written to the error output and the
 * build stops there: everything read before the failure is kept, everything after it stays
 * empty, and the free operation releases exactly what was filled.
 *
 * The functions touch only the records and documents passed to them and may be called from any
 * thread. */
#ifndef C_VELMOR_STRUCTURES_H
#define C_VELMOR_STRUCTURES_H

#include "cVelmorExport.h"

#include <cjson/cJSON.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A cover image description. */
typedef struct cover_t {
    bool custom;
    char *dir;
    char **itemsUri; /* an element that is not a string stays null */
    int itemsUri_count;
    char *uri;
    char *type;
    char *prefix;
    char *version;
    char *error;
} cover_t;

typedef struct artist_t {
    bool composer;
    cover_t *cover;
    int cover_count;
    int id;
    char *name;
    bool various;
} artist_t;

typedef struct label_t {
    int id;
    char *name;
} label_t;

/* The rights holder of a track. */
typedef struct major_t {
    int id;
    char *name;
} major_t;

/* Loudness values; fractions are cut off like every other int. */
typedef struct normalization_t {
    int gain;
    int peak;
} normalization_t;

/* An album; podcasts found by the search use the same record. */
typedef struct album_t {
    int id;
    char *id_text; /* always set: the decimal text of id ("0" without a numeric id) */
    char *error;
    char *title;
    char *type; /* always "album" */
    int year;
    int releaseDate; /* a date given as text gives 0 */
    char *coverUri;
    char *ogImage;
    char *genre;
    int trackCount;
    bool recent;
    bool veryImportant;
    artist_t *artists;
    int artists_count;
    label_t *labels;
    int labels_count;
    bool available;
    bool availableForPremiumUsers;
    bool availableForMobile;
    bool availablePartially;
} album_t;

/* A track; podcast episodes use the same record. */
typedef struct track_t {
    album_t *albums;
    int albums_count;
    bool available;
    bool availableForPremiumUsers;
    bool availableFullWithoutPermission;
    char *coverUri;
    int durationMs;
    int fileSize;
    char *id; /* the service's string id, or the decimal text of a numeric id */
    bool lyricsAvailable;
    major_t major;
    normalization_t normalization;
    char *ogImage;
    int previewDurationMs;
    char *realId;
    bool rememberPosition;
    char *storageDir;
    char *title;
    char *type;
    char *backgroundVideoUri;
    artist_t *artists;
    int artists_count;
} track_t;

/* One entry of a playlist's track list. */
typedef struct tracks_t {
    int id;
    int playCount;
    bool recent;
    int timestamp;
    track_t track; /* all-empty when the entry carries no track object */
} tracks_t;

/* The owner of a playlist. */
typedef struct owner_t {
    char *login;
    char *name;
    char *sex;
    int uid;
    bool verified;
} owner_t;

typedef struct playCounter_t {
    char *description;
    char *descriptionNext;
    bool updated;
    int value;
} playCounter_t;

typedef struct tag_t {
    int id;
    char *value;
} tag_t;

/* A playlist, addressed on the service by the pair (uid, kind). */
typedef struct playlist_t {
    char *playlistUuid;
    char *description;
    char *descriptionFormatted;
    bool available;
    bool collective;
    cover_t *cover;
    int cover_count;
    int created;  /* a date given as text gives 0 */
    int modified; /* likewise */
    char *backgroundColor;
    char *textColor;
    int durationMs;
    bool isBanner;
    bool isPremiere;
    int kind;
    char *ogImage;
    owner_t owner;
    int revision;
    int snapshot;
    tag_t *tags;
    int tags_count;
    char *title;
    int trackCount;
    int uid;
    char *visibility;
    int likesCount;
    tracks_t *tracks;
    int tracks_count;
    char *animatedCoverUri;
    cover_t coverWithoutText;
    bool everPlayed;
    char *generatedPlayListType;
    char *idForFrom;
    playCounter_t playCounter;
} playlist_t;

C_VELMOR_EXPORT void init_cover(cover_t *cover, const cJSON *json);
C_VELMOR_EXPORT void free_cover(cover_t *cover);
C_VELMOR_EXPORT void init_artist(artist_t *artist, const cJSON *json);
C_VELMOR_EXPORT void free_artist(artist_t *artist);
C_VELMOR_EXPORT void init_label(label_t *label, const cJSON *json);
C_VELMOR_EXPORT void free_label(label_t *label);
C_VELMOR_EXPORT void init_major(major_t *major, const cJSON *json);
C_VELMOR_EXPORT void free_major(major_t *major);
C_VELMOR_EXPORT void init_normalization(normalization_t *normalization, const cJSON *json);
C_VELMOR_EXPORT void free_normalization(normalization_t *normalization); /* owns nothing */
C_VELMOR_EXPORT void init_album(album_t *album, const cJSON *json);
C_VELMOR_EXPORT void free_album(album_t *album);
C_VELMOR_EXPORT void init_track(track_t *track, const cJSON *json);
C_VELMOR_EXPORT void free_track(track_t *track);
C_VELMOR_EXPORT void init_tracks(tracks_t *tracks, const cJSON *json);
C_VELMOR_EXPORT void free_tracks(tracks_t *tracks);
C_VELMOR_EXPORT void init_owner(owner_t *owner, const cJSON *json);
C_VELMOR_EXPORT void free_owner(owner_t *owner);
C_VELMOR_EXPORT void init_playCounter(playCounter_t *playCounter, const cJSON *json);
C_VELMOR_EXPORT void free_playCounter(playCounter_t *playCounter);
C_VELMOR_EXPORT void init_tag(tag_t *tag, const cJSON *json);
C_VELMOR_EXPORT void free_tag(tag_t *tag);
C_VELMOR_EXPORT void init_playlist(playlist_t *playlist, const cJSON *json);
C_VELMOR_EXPORT void free_playlist(playlist_t *playlist);

/* A new track filled from json, owned by the caller, who releases it with
 * c_velmor_music_track_free. Null (after "malloc" and the reason on the error output) when the
 * record cannot be allocated. The document may be released right after the call. */
C_VELMOR_EXPORT track_t *c_velmor_music_track_new_from_json(const cJSON *json);
/* Releases a track made by c_velmor_music_track_new_from_json, with all it owns; null is
 * ignored. */
C_VELMOR_EXPORT void c_velmor_music_track_free(track_t *track);

/* The same pair for albums. */
C_VELMOR_EXPORT album_t *c_velmor_music_album_new_from_json(const cJSON *json);
C_VELMOR_EXPORT void c_velmor_music_album_free(album_t *album);

/* The same pair for playlists. */
C_VELMOR_EXPORT playlist_t *c_velmor_music_playlist_new_from_json(const cJSON *json);
C_VELMOR_EXPORT void c_velmor_music_playlist_free(playlist_t *playlist);

#ifdef __cplusplus
}
#endif

#endif
