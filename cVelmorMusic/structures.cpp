// Catalogue records: filling them from the service's JSON objects and releasing them.
//
// Every fill function returns false once an allocation has failed. Callers stop at that point
// and pass the failure up, so a record is always its complete form cut off at one place in
// read order: what comes before the failing field is filled, what comes after is empty, and
// the free functions release exactly what was filled.
#include "structures.h"

#include "parsing.h"

#include "alloc.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

// cJSON keeps every number as a double; values outside the 32-bit range (inf included) clamp
// to its limits instead of being converted, which would be undefined.
int cvm_int_view(const cJSON *item) {
    // A missing member arrives as a null item; both cJSON type checks answer false for null, so it
    // ends as 0, as do false, JSON null, strings, arrays and objects.
    if (cJSON_IsTrue(item))
        return 1;
    if (!cJSON_IsNumber(item))
        return 0;
    const double value = item->valuedouble;
    // NaN fails both range comparisons below, so without this test it would reach the cast, which
    // has no defined result for it.
    if (std::isnan(value))
        return 0;
    // The limits are compared as doubles before any conversion: 3000000000 gives 2147483647, while
    // -2.7 passes both tests and becomes -2.
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value); // truncates toward zero
}

namespace {

// Only objects have members; any other kind (an array included) is treated as having none.
const cJSON *member(const cJSON *object, const char *name) {
    // cJSON_GetObjectItem ignores letter case and returns the first match, so of duplicate members
    // the earlier one counts.
    return cJSON_IsObject(object) ? cJSON_GetObjectItem(object, name) : nullptr;
}

int integerView(const cJSON *item) {
    return cvm_int_view(item);
}

// Allocators hooked in by tests need not set errno; clearing it first keeps a stale reason out
// of the "malloc" line.
bool copyText(char **field, const char *text) {
    errno = 0;
    *field = cvm_strdup(text); // reports a failure itself
    return *field != nullptr;
}

// True means that no allocation failed, not that a text was found: an absent or non-string item
// leaves the field as it was, null in a zeroed record. The signature also fits readArray, which
// uses this as the fill for char * elements.
bool copyString(char **field, const cJSON *item) {
    if (!cJSON_IsString(item) || !item->valuestring)
        return true;
    return copyText(field, item->valuestring);
}

// An earlier pointer in the field would be overwritten without being released, so the field must
// be null on entry.
bool readText(char **field, const cJSON *object, const char *name) {
    return copyString(field, member(object, name));
}

// Allocates nothing and so has no failure to report. Unlike the text readers it writes the field
// even when the member is absent, storing 0.
void readInt(int *field, const cJSON *object, const char *name) {
    *field = integerView(member(object, name));
}

// Truncation comes before the test, so 0.5 gives false while 1 and -1 give true; the string "true"
// has an int view of 0 and gives false.
void readFlag(bool *field, const cJSON *object, const char *name) {
    *field = integerView(member(object, name)) != 0;
}

bool copyDecimal(char **field, int value) {
    // The longest value, -2147483648, takes 11 characters and a terminator, so 24 bytes hold any
    // 32-bit int.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
    return copyText(field, digits);
}

// Fills a run from a JSON array member. The run is zeroed as a whole and its count set before
// the elements are filled, so a fill that stops half-way leaves elements that free cleanly.
template <typename Element>
bool readArray(Element **run, int *count, const cJSON *object, const char *name,
               bool (*fill)(Element *, const cJSON *)) {
    const cJSON *array = member(object, name);
    // An absent member or one of another kind is not a failure: the run stays null, the count
    // stays 0 and the caller reads on.
    if (!cJSON_IsArray(array))
        return true;
    const int size = cJSON_GetArraySize(array);
    errno = 0;
    // An empty array has no branch of its own: it asks for zero elements and depends on a non-null
    // answer, because null is taken below as a failed allocation.
    auto *elements = static_cast<Element *>(cvm_calloc(static_cast<size_t>(size), sizeof(Element)));
    if (!elements) {
        cvm_report_alloc_failure("malloc");
        return false;
    }
    *run = elements;
    *count = size;
    int index = 0;
    // cJSON keeps array items in a linked list, so following next visits each once, where a lookup
    // by index would restart from the head every time. The index bound keeps the writes inside the
    // run. If a fill fails, the count still covers the whole run, including the zeroed elements
    // that were not reached.
    for (const cJSON *item = array->child; item && index < size; item = item->next, ++index)
        if (!fill(&elements[index], item))
            return false;
    return true;
}

// Elements go before the run, since what they own can only be reached through it. Resetting
// pointer and count afterwards means a second call finds no elements to release. For a run of
// texts the element address is a char **, which is what freeText takes.
template <typename Element> void freeArray(Element **run, int *count, void (*release)(Element *)) {
    if (*run)
        for (int index = 0; index < *count; ++index)
            release(&(*run)[index]);
    cvm_free(*run);
    *run = nullptr;
    *count = 0;
}

void freeText(char **field) {
    // Fields that were absent or never reached come here as null, so cvm_free has to accept null.
    cvm_free(*field);
    *field = nullptr;
}

bool fillCover(cover_t *cover, const cJSON *json) {
    readFlag(&cover->custom, json, "custom");
    if (!readText(&cover->dir, json, "dir"))
        return false;
    // Each element is a text, and non-strings keep their place: ["a", 5, "b"] gives a count of 3
    // with null in the middle, so readers must test each entry.
    if (!readArray(&cover->itemsUri, &cover->itemsUri_count, json, "itemsUri", copyString))
        return false;
    // The service's own order: version and error come before type and prefix.
    return readText(&cover->uri, json, "uri") && readText(&cover->version, json, "version") &&
           readText(&cover->error, json, "error") && readText(&cover->type, json, "type") &&
           readText(&cover->prefix, json, "prefix");
}

bool fillArtist(artist_t *artist, const cJSON *json) {
    readFlag(&artist->composer, json, "composer");
    // Covers are read before id and name, so an allocation failure inside them leaves id 0 and
    // name null even when the JSON has both.
    if (!readArray(&artist->cover, &artist->cover_count, json, "cover", fillCover))
        return false;
    readInt(&artist->id, json, "id");
    if (!readText(&artist->name, json, "name"))
        return false;
    readFlag(&artist->various, json, "various");
    return true;
}

bool fillLabel(label_t *label, const cJSON *json) {
    // The id is stored before the only step that can fail, so it survives a failed copy of the
    // name.
    readInt(&label->id, json, "id");
    return readText(&label->name, json, "name");
}

bool fillMajor(major_t *major, const cJSON *json) {
    readInt(&major->id, json, "id");
    return readText(&major->name, json, "name");
}

// Two ints need no allocation, so there is no result for fillTrack to check. Fractions are lost: a
// gain of -7.6 becomes -7 and a peak of 0.98 becomes 0.
void fillNormalization(normalization_t *normalization, const cJSON *json) {
    readInt(&normalization->gain, json, "gain");
    readInt(&normalization->peak, json, "peak");
}

bool fillAlbum(album_t *album, const cJSON *json) {
    readInt(&album->id, json, "id");
    // The text is made from the converted int, not from the JSON member, so the two fields agree:
    // an id sent as the string "123" gives 0 and "0", and 5000000000 gives 2147483647 in both.
    if (!copyDecimal(&album->id_text, album->id))
        return false;
    if (!readText(&album->error, json, "error") || !readText(&album->title, json, "title"))
        return false;
    readInt(&album->year, json, "year");
    readInt(&album->releaseDate, json, "releaseDate");
    if (!readText(&album->coverUri, json, "coverUri") ||
        !readText(&album->ogImage, json, "ogImage") || !readText(&album->genre, json, "genre"))
        return false;
    readInt(&album->trackCount, json, "trackCount");
    readFlag(&album->recent, json, "recent");
    readFlag(&album->veryImportant, json, "veryImportant");
    // The || stops at the first failure, so labels are not read once an artist could not be
    // filled.
    if (!readArray(&album->artists, &album->artists_count, json, "artists", fillArtist) ||
        !readArray(&album->labels, &album->labels_count, json, "labels", fillLabel))
        return false;
    readFlag(&album->available, json, "available");
    readFlag(&album->availableForPremiumUsers, json, "availableForPremiumUsers");
    readFlag(&album->availableForMobile, json, "availableForMobile");
    readFlag(&album->availablePartially, json, "availablePartially");
    // Set last, so a null type tells that the album was cut short.
    return copyText(&album->type, "album");
}

// Track ids come as strings from most methods and as numbers from some.
bool readTrackId(char **field, const cJSON *json) {
    const cJSON *item = member(json, "id");
    // copyString would skip a number and leave the id null, so numbers are turned into text here:
    // 12345 becomes "12345". They pass through the int view and are clamped like any int. Unlike
    // an album's id_text, a missing id leaves null rather than "0".
    if (cJSON_IsNumber(item))
        return copyDecimal(field, integerView(item));
    return copyString(field, item);
}

bool fillTrack(track_t *track, const cJSON *json) {
    // Albums come first in read order, so a failure inside one leaves every other field of the
    // track empty.
    if (!readArray(&track->albums, &track->albums_count, json, "albums", fillAlbum))
        return false;
    readFlag(&track->available, json, "available");
    readFlag(&track->availableForPremiumUsers, json, "availableForPremiumUsers");
    readFlag(&track->availableFullWithoutPermission, json, "availableFullWithoutPermission");
    if (!readText(&track->coverUri, json, "coverUri"))
        return false;
    readInt(&track->durationMs, json, "durationMs");
    readInt(&track->fileSize, json, "fileSize");
    if (!readTrackId(&track->id, json))
        return false;
    readFlag(&track->lyricsAvailable, json, "lyricsAvailable");
    // The major record is embedded in the track, so only the copy of its name can fail. Without an
    // object it keeps the zeroes of the empty track.
    if (const cJSON *major = member(json, "major"); cJSON_IsObject(major))
        if (!fillMajor(&track->major, major))
            return false;
    if (const cJSON *normalization = member(json, "normalization"); cJSON_IsObject(normalization))
        fillNormalization(&track->normalization, normalization);
    if (!readText(&track->ogImage, json, "ogImage"))
        return false;
    readInt(&track->previewDurationMs, json, "previewDurationMs");
    if (!readText(&track->realId, json, "realId"))
        return false;
    readFlag(&track->rememberPosition, json, "rememberPosition");
    // The chain stops at the first failed copy, which keeps the read order: artists are not
    // started unless all the texts before them went through.
    return readText(&track->storageDir, json, "storageDir") &&
           readText(&track->title, json, "title") && readText(&track->type, json, "type") &&
           readText(&track->backgroundVideoUri, json, "backgroundVideoUri") &&
           readArray(&track->artists, &track->artists_count, json, "artists", fillArtist);
}

bool fillTracks(tracks_t *tracks, const cJSON *json) {
    readInt(&tracks->id, json, "id");
    readInt(&tracks->playCount, json, "playCount");
    readFlag(&tracks->recent, json, "recent");
    readInt(&tracks->timestamp, json, "timestamp");
    // An entry without a track object still counts as filled, so the playlist goes on to its next
    // entry. The entry's own id is read separately from the track's and the two are not compared.
    if (const cJSON *track = member(json, "track"); cJSON_IsObject(track))
        return fillTrack(&tracks->track, track);
    return true;
}

bool fillOwner(owner_t *owner, const cJSON *json) {
    // The texts come before the numbers here, so a failed copy also leaves uid 0 and verified
    // false.
    if (!readText(&owner->login, json, "login") || !readText(&owner->name, json, "name") ||
        !readText(&owner->sex, json, "sex"))
        return false;
    readInt(&owner->uid, json, "uid");
    readFlag(&owner->verified, json, "verified");
    return true;
}

bool fillPlayCounter(playCounter_t *playCounter, const cJSON *json) {
    // As with the owner, a failed text leaves updated false and value 0.
    if (!readText(&playCounter->description, json, "description") ||
        !readText(&playCounter->descriptionNext, json, "descriptionNext"))
        return false;
    readFlag(&playCounter->updated, json, "updated");
    readInt(&playCounter->value, json, "value");
    return true;
}

bool fillTag(tag_t *tag, const cJSON *json) {
    readInt(&tag->id, json, "id");
    return readText(&tag->value, json, "value");
}

// The deepest fill runs from playlist to entry, track, album, artist and cover. A false from any
// depth has to be passed up through each level; ignoring one would let later fields be filled
// after a gap.
bool fillPlaylist(playlist_t *playlist, const cJSON *json) {
    if (!readText(&playlist->playlistUuid, json, "playlistUuid") ||
        !readText(&playlist->description, json, "description") ||
        !readText(&playlist->descriptionFormatted, json, "descriptionFormatted"))
        return false;
    readFlag(&playlist->available, json, "available");
    readFlag(&playlist->collective, json, "collective");
    if (!readArray(&playlist->cover, &playlist->cover_count, json, "cover", fillCover))
        return false;
    readInt(&playlist->created, json, "created");
    readInt(&playlist->modified, json, "modified");
    if (!readText(&playlist->backgroundColor, json, "backgroundColor") ||
        !readText(&playlist->textColor, json, "textColor"))
        return false;
    readInt(&playlist->durationMs, json, "durationMs");
    readFlag(&playlist->isBanner, json, "isBanner");
    readFlag(&playlist->isPremiere, json, "isPremiere");
    readInt(&playlist->kind, json, "kind");
    if (!readText(&playlist->ogImage, json, "ogImage"))
        return false;
    // A failure in the owner ends the playlist here, leaving its later fields, from revision on,
    // empty.
    if (const cJSON *owner = member(json, "owner"); cJSON_IsObject(owner))
        if (!fillOwner(&playlist->owner, owner))
            return false;
    readInt(&playlist->revision, json, "revision");
    readInt(&playlist->snapshot, json, "snapshot");
    if (!readArray(&playlist->tags, &playlist->tags_count, json, "tags", fillTag) ||
        !readText(&playlist->title, json, "title"))
        return false;
    // This is the number stated in the JSON and may differ from the length of the tracks run;
    // loops over that run must use tracks_count.
    readInt(&playlist->trackCount, json, "trackCount");
    readInt(&playlist->uid, json, "uid");
    if (!readText(&playlist->visibility, json, "visibility"))
        return false;
    readInt(&playlist->likesCount, json, "likesCount");
    // If the 40th of 100 entries fails, tracks_count is still 100: entries 1 to 39 are complete,
    // the 40th is partial and the rest are zeroed. The fields read after this stay empty.
    if (!readArray(&playlist->tracks, &playlist->tracks_count, json, "tracks", fillTracks) ||
        !readText(&playlist->animatedCoverUri, json, "animatedCoverUri"))
        return false;
    // A single object rather than an array, filled into the embedded record by the same function
    // that fills the elements of cover.
    if (const cJSON *cover = member(json, "coverWithoutText"); cJSON_IsObject(cover))
        if (!fillCover(&playlist->coverWithoutText, cover))
            return false;
    readFlag(&playlist->everPlayed, json, "everPlayed");
    if (!readText(&playlist->generatedPlayListType, json, "generatedPlayListType") ||
        !readText(&playlist->idForFrom, json, "idForFrom"))
        return false;
    if (const cJSON *counter = member(json, "playCounter"); cJSON_IsObject(counter))
        return fillPlayCounter(&playlist->playCounter, counter);
    return true;
}

// The public constructors allocate the record zeroed, since init expects an all-empty record.
template <typename Record>
Record *newRecord(const cJSON *json, bool (*fill)(Record *, const cJSON *)) {
    errno = 0;
    // The records are plain C structs, so zeroed memory is already a valid empty record and no
    // constructor has to run.
    auto *record = static_cast<Record *>(cvm_calloc(1, sizeof(Record)));
    if (!record) {
        cvm_report_alloc_failure("malloc");
        return nullptr;
    }
    // The result is dropped on purpose of the contract: a record cut short is still returned for
    // the caller to use and free. Null therefore means only that the record itself could not be
    // allocated.
    fill(record, json);
    return record;
}

} // namespace

extern "C" {

// The fill's result does not reach the caller. The record must be zeroed beforehand, because
// members that are absent leave their text and array fields untouched.
void init_cover(cover_t *cover, const cJSON *json) {
    fillCover(cover, json);
}

// Serves both as the release for elements of a cover run and for the embedded coverWithoutText, so
// it must not free the cover itself.
void free_cover(cover_t *cover) {
    freeText(&cover->dir);
    freeArray(&cover->itemsUri, &cover->itemsUri_count, freeText);
    freeText(&cover->uri);
    freeText(&cover->version);
    freeText(&cover->error);
    freeText(&cover->type);
    freeText(&cover->prefix);
}

void init_artist(artist_t *artist, const cJSON *json) {
    fillArtist(artist, json);
}

void free_artist(artist_t *artist) {
    // Each cover releases its own texts before the run holding the covers goes.
    freeArray(&artist->cover, &artist->cover_count, free_cover);
    freeText(&artist->name);
}

void init_label(label_t *label, const cJSON *json) {
    fillLabel(label, json);
}

void free_label(label_t *label) {
    freeText(&label->name);
}

void init_major(major_t *major, const cJSON *json) {
    fillMajor(major, json);
}

void free_major(major_t *major) {
    freeText(&major->name);
}

void init_normalization(normalization_t *normalization, const cJSON *json) {
    fillNormalization(normalization, json);
}

// free_track calls this all the same, so a pointer added to normalization_t would need its release
// only here.
void free_normalization(normalization_t *) {}

void init_album(album_t *album, const cJSON *json) {
    fillAlbum(album, json);
}

void free_album(album_t *album) {
    freeText(&album->id_text);
    freeText(&album->error);
    freeText(&album->title);
    // The type is a heap copy of the literal made by copyText, so it is released like the texts
    // that came from JSON.
    freeText(&album->type);
    freeText(&album->coverUri);
    freeText(&album->ogImage);
    freeText(&album->genre);
    freeArray(&album->artists, &album->artists_count, free_artist);
    freeArray(&album->labels, &album->labels_count, free_label);
}

void init_track(track_t *track, const cJSON *json) {
    fillTrack(track, json);
}

void free_track(track_t *track) {
    freeArray(&track->albums, &track->albums_count, free_album);
    freeText(&track->coverUri);
    freeText(&track->id);
    // Embedded records are released without asking whether the JSON had them: an unfilled one is
    // all zeroes and holds only null pointers.
    free_major(&track->major);
    free_normalization(&track->normalization);
    freeText(&track->ogImage);
    freeText(&track->realId);
    freeText(&track->storageDir);
    freeText(&track->title);
    freeText(&track->type);
    freeText(&track->backgroundVideoUri);
    freeArray(&track->artists, &track->artists_count, free_artist);
}

void init_tracks(tracks_t *tracks, const cJSON *json) {
    fillTracks(tracks, json);
}

void free_tracks(tracks_t *tracks) {
    // The entry's other fields are plain values. Entries that were never filled come through here
    // too, with an empty track.
    free_track(&tracks->track);
}

void init_owner(owner_t *owner, const cJSON *json) {
    fillOwner(owner, json);
}

void free_owner(owner_t *owner) {
    freeText(&owner->login);
    freeText(&owner->name);
    freeText(&owner->sex);
}

void init_playCounter(playCounter_t *playCounter, const cJSON *json) {
    fillPlayCounter(playCounter, json);
}

void free_playCounter(playCounter_t *playCounter) {
    freeText(&playCounter->description);
    freeText(&playCounter->descriptionNext);
}

void init_tag(tag_t *tag, const cJSON *json) {
    fillTag(tag, json);
}

void free_tag(tag_t *tag) {
    freeText(&tag->value);
}

void init_playlist(playlist_t *playlist, const cJSON *json) {
    fillPlaylist(playlist, json);
}

// Each pointer field of playlist_t, direct or inside an embedded record, has its release here; a
// new text or array field needs a line both here and in fillPlaylist. Plain numbers and flags keep
// their values.
void free_playlist(playlist_t *playlist) {
    freeText(&playlist->playlistUuid);
    freeText(&playlist->description);
    freeText(&playlist->descriptionFormatted);
    freeArray(&playlist->cover, &playlist->cover_count, free_cover);
    freeText(&playlist->backgroundColor);
    freeText(&playlist->textColor);
    freeText(&playlist->ogImage);
    free_owner(&playlist->owner);
    freeArray(&playlist->tags, &playlist->tags_count, free_tag);
    freeText(&playlist->title);
    freeText(&playlist->visibility);
    // Releases the deepest tree: each entry frees its track, which frees its albums and artists,
    // and these their covers, before the run of entries goes.
    freeArray(&playlist->tracks, &playlist->tracks_count, free_tracks);
    freeText(&playlist->animatedCoverUri);
    free_cover(&playlist->coverWithoutText);
    freeText(&playlist->generatedPlayListType);
    freeText(&playlist->idForFrom);
    free_playCounter(&playlist->playCounter);
}

track_t *c_velmor_music_track_new_from_json(const cJSON *json) {
    // A null or non-object document gives a non-null, all-empty track, because every member lookup
    // then finds nothing.
    return newRecord(json, fillTrack);
}

void c_velmor_music_track_free(track_t *track) {
    // The test must come first, since free_track reads the fields through the pointer.
    if (!track)
        return;
    free_track(track);
    cvm_free(track);
}

album_t *c_velmor_music_album_new_from_json(const cJSON *json) {
    // Even a null document gives id_text "0" and type "album", since neither text depends on a
    // member being present.
    return newRecord(json, fillAlbum);
}

void c_velmor_music_album_free(album_t *album) {
    if (!album)
        return;
    // Contents go first, because free_album reads the pointers out of the record that the next
    // call releases.
    free_album(album);
    cvm_free(album);
}

playlist_t *c_velmor_music_playlist_new_from_json(const cJSON *json) {
    return newRecord(json, fillPlaylist);
}

// Meant for playlists allocated by the matching constructor, as it frees the record too; one
// filled in the caller's own storage with init_playlist takes free_playlist alone.
void c_velmor_music_playlist_free(playlist_t *playlist) {
    if (!playlist)
        return;
    free_playlist(playlist);
    cvm_free(playlist);
}

} // extern "C"
