// Arbitrary bytes as catalogue records: every object anywhere in the parsed document is built as
// every record type, walked and released. The walk reads every text (so a dangling or unterminated
// one shows under the sanitizers) and checks what must hold whatever the input.
#include "structures.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Traps instead of using assert, so a broken rule ends the run as a crash the fuzzer records, even
// in a build with NDEBUG.
void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Volatile, so the added lengths count as a visible effect; otherwise the compiler could drop the
// strlen calls and with them the reads the sanitizers watch.
volatile size_t g_sink;

void readText(const char *text) {
    if (text)
        g_sink = g_sink + std::strlen(text);
}

// A run is a pointer with its count. A null pointer passes only with count 0, while an empty run
// may have either pointer; both checks come before any element is touched.
template <typename Element, typename Each> void walkRun(const Element *run, int count, Each each) {
    require(count >= 0);
    require(run || count == 0);
    for (int i = 0; i < count; ++i)
        each(run[i]);
}

void walkCover(const cover_t &c) {
    readText(c.dir);
    walkRun(c.itemsUri, c.itemsUri_count, readText);
    for (const char *text : {c.uri, c.type, c.prefix, c.version, c.error})
        readText(text);
}

void walkArtist(const artist_t &a) {
    walkRun(a.cover, a.cover_count, walkCover);
    readText(a.name);
}

void walkLabel(const label_t &l) {
    readText(l.name);
}

// Two fields are fixed by rule, not by input: id_text is the decimal form of id (42 needs "42")
// and type is "album". init_album must set both even when the value is no object at all.
void walkAlbum(const album_t &a) {
    // Room for the longest 64-bit value: 19 digits, a sign and the terminator make 21 bytes.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(a.id));
    require(a.id_text && std::strcmp(a.id_text, digits) == 0);
    require(a.type && std::strcmp(a.type, "album") == 0);
    for (const char *text : {a.error, a.title, a.coverUri, a.ogImage, a.genre})
        readText(text);
    walkRun(a.artists, a.artists_count, walkArtist);
    walkRun(a.labels, a.labels_count, walkLabel);
}

void walkTrack(const track_t &t) {
    walkRun(t.albums, t.albums_count, walkAlbum);
    for (const char *text : {t.coverUri, t.id, t.major.name, t.ogImage, t.realId, t.storageDir,
                             t.title, t.type, t.backgroundVideoUri})
        readText(text);
    walkRun(t.artists, t.artists_count, walkArtist);
}

void walkTracks(const tracks_t &e) {
    walkTrack(e.track);
}

void walkPlaylist(const playlist_t &p) {
    for (const char *text :
         {p.playlistUuid, p.description, p.descriptionFormatted, p.backgroundColor, p.textColor,
          p.ogImage, p.owner.login, p.owner.name, p.owner.sex, p.title, p.visibility,
          p.animatedCoverUri, p.generatedPlayListType, p.idForFrom, p.playCounter.description,
          p.playCounter.descriptionNext})
        readText(text);
    walkRun(p.cover, p.cover_count, walkCover);
    walkRun(p.tags, p.tags_count, [](const tag_t &t) { readText(t.value); });
    walkRun(p.tracks, p.tracks_count, walkTracks);
    // Held by value, so it is walked even when the input had no such member; its texts must then
    // be null or valid and its counts agree with its pointers.
    walkCover(p.coverWithoutText);
}

// The record lives on the stack, so release may free what it holds but not the record itself. The
// walk has to come before release, while the texts still exist.
template <typename Record>
void buildWalkRelease(const cJSON *json, void (*init)(Record *, const cJSON *),
                      void (*release)(Record *), void (*walk)(const Record &)) {
    Record record{};
    init(&record, json);
    walk(record);
    release(&record);
}

void buildEveryRecord(const cJSON *json) {
    buildWalkRelease(json, init_cover, free_cover, walkCover);
    buildWalkRelease(json, init_artist, free_artist, walkArtist);
    buildWalkRelease(json, init_label, free_label, walkLabel);
    // The plus turns the lambda into a plain function pointer; without it Record could not be
    // deduced from the walk argument.
    buildWalkRelease(
        json, init_major, free_major, +[](const major_t &m) { readText(m.name); });
    buildWalkRelease(
        json, init_normalization, free_normalization, +[](const normalization_t &) {});
    buildWalkRelease(json, init_album, free_album, walkAlbum);
    buildWalkRelease(json, init_track, free_track, walkTrack);
    buildWalkRelease(json, init_tracks, free_tracks, walkTracks);
    buildWalkRelease(
        json, init_owner, free_owner, +[](const owner_t &o) {
            for (const char *text : {o.login, o.name, o.sex})
                readText(text);
        });
    buildWalkRelease(
        json, init_playCounter, free_playCounter, +[](const playCounter_t &c) {
            readText(c.description);
            readText(c.descriptionNext);
        });
    buildWalkRelease(
        json, init_tag, free_tag, +[](const tag_t &t) { readText(t.value); });
    buildWalkRelease(json, init_playlist, free_playlist, walkPlaylist);

    // The allocating constructors may return null, in which case there is nothing to walk or free.
    if (track_t *track = c_velmor_music_track_new_from_json(json)) {
        walkTrack(*track);
        c_velmor_music_track_free(track);
    }
    if (album_t *album = c_velmor_music_album_new_from_json(json)) {
        walkAlbum(*album);
        c_velmor_music_album_free(album);
    }
    if (playlist_t *playlist = c_velmor_music_playlist_new_from_json(json)) {
        walkPlaylist(*playlist);
        c_velmor_music_playlist_free(playlist);
    }
}

// Nested objects are tried as records too, so the fuzzer reaches every record type without
// having to find the member names that lead to it.
void buildFromEveryValue(const cJSON *item) {
    // Siblings are looped over and children recursed into, so {"a":[1,{"b":2}]} gives five values:
    // the object, the array, 1, the inner object and 2. Scalars have no child, which ends the
    // descent.
    for (; item; item = item->next) {
        buildEveryRecord(item);
        buildFromEveryValue(item->child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input has no terminator, so its length must be passed along.
    cJSON *json = cJSON_ParseWithLength(reinterpret_cast<const char *>(data), size);
    if (!json)
        return 0;
    buildFromEveryValue(json);
    cJSON_Delete(json);
    return 0;
}
