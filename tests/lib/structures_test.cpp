// Catalogue records: what each JSON member becomes, and that building and releasing a record
// neither leaks nor leaves a half-built record that frees wrongly, even when any one of its
// allocations fails.
#include "cVelmorMusic.h"
#include "structures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::IsSupersetOf;

// ---- Fixtures: every member set, every value distinct, so a member read into the wrong field
// shows up.

const std::string kCover = R"({"custom":true,"dir":"dir","itemsUri":["item0","item1"],"uri":"uri",
    "type":"type","prefix":"prefix","version":"version","error":"error"})";
// The braces and the surrounding brackets are spliced in as text, so each constant must be defined
// after the ones it contains: globals in one source file are initialised top to bottom, and
// kArtist built before kCover would embed an empty string.
const std::string kArtist =
    R"({"composer":true,"cover":[)" + kCover + R"(],"id":11,"name":"artist","various":true})";
const std::string kLabel = R"({"id":21,"name":"label"})";
// There is deliberately no "type" member here. The expected dumps still show type="album", because
// the library sets that text itself. The id is a number, and the record holds it twice: as the int
// 31 and as the text "31".
const std::string kAlbum = R"({"id":31,"error":"albumError","title":"album","year":2001,
    "releaseDate":32,"coverUri":"albumCover","ogImage":"albumImage","genre":"genre",
    "trackCount":33,"recent":true,"veryImportant":true,"artists":[)" +
                           kArtist + R"(],"labels":[)" + kLabel + R"(],"available":true,
    "availableForPremiumUsers":true,"availableForMobile":true,"availablePartially":true})";
// The gain of -45.5 is the one value here that does not survive unchanged: the field is an int, so
// the expected dump holds -45. The id is a string, since a track keeps its id as text.
const std::string kTrack = R"({"albums":[)" + kAlbum + R"(],"available":true,
    "availableForPremiumUsers":true,"availableFullWithoutPermission":true,"coverUri":"trackCover",
    "durationMs":41,"fileSize":42,"id":"43","lyricsAvailable":true,
    "major":{"id":44,"name":"major"},"normalization":{"gain":-45.5,"peak":46},
    "ogImage":"trackImage","previewDurationMs":47,"realId":"realId","rememberPosition":true,
    "storageDir":"storageDir","title":"track","type":"music","backgroundVideoUri":"video",
    "artists":[)" + kArtist +
                           "]}";
const std::string kOwner =
    R"({"login":"login","name":"owner","sex":"sex","uid":55,"verified":true})";
const std::string kPlayCounter =
    R"({"description":"counter","descriptionNext":"next","updated":true,"value":65})";
const std::string kTag = R"({"id":58,"value":"tag"})";
// Repeats the values of the "tracks" element inside playlistWith, but stands alone as an object so
// that init_tracks can be driven directly, without a playlist around it.
const std::string kTracksEntry =
    R"({"id":62,"playCount":63,"recent":true,"timestamp":64,"track":)" + kTrack + "}";
// Takes the track as JSON text so that one playlist serves two needs: a minimal track keeps the
// expected dump short, while kTrack nests albums, artists and covers to give the allocation tests
// the deepest record.
std::string playlistWith(const std::string &track) {
    return R"({"playlistUuid":"uuid","description":"description",
    "descriptionFormatted":"formatted","available":true,"collective":true,"cover":[)" +
           kCover + R"(],"created":51,"modified":52,"backgroundColor":"#000","textColor":"#fff",
    "durationMs":53,"isBanner":true,"isPremiere":true,"kind":54,"ogImage":"playlistImage",
    "owner":)" +
           kOwner + R"(,"revision":56,"snapshot":57,"tags":[)" + kTag + R"(],"title":"playlist",
    "trackCount":59,"uid":60,"visibility":"public","likesCount":61,
    "tracks":[{"id":62,"playCount":63,"recent":true,"timestamp":64,"track":)" +
           track + R"(}],"animatedCoverUri":"animated","coverWithoutText":)" + kCover +
           R"(,"everPlayed":true,"generatedPlayListType":"generated","idForFrom":"idForFrom",
    "playCounter":)" +
           kPlayCounter + "}";
}
const std::string kPlaylist = playlistWith(kTrack);

// ---- A record as (path, value) leaves in the order its fields are read.

class Dump {
  public:
    // A vector rather than a map, because isCutShortFormOf walks the leaves in sequence to find
    // where a record was cut. Values are stored as text and hold no pointers into the record, so a
    // dump outlives the record it came from.
    std::vector<std::pair<std::string, std::string>> leaves;

    // The quotes keep a null pointer apart from real text: a null pointer gives null, an empty
    // string gives two quote characters, and the string null would be quoted.
    // failEachAllocationOnce also counts owned texts by looking for the leading quote.
    void text(const std::string &path, const char *value) {
        add(path, value ? "\"" + std::string(value) + "\"" : "null");
    }
    void number(const std::string &path, int value) { add(path, std::to_string(value)); }
    void flag(const std::string &path, bool value) { add(path, value ? "true" : "false"); }
    // Records the pointer, the count and then the elements. The marker "run" stands unquoted for a
    // non-null pointer, so an empty array ("run", count 0) differs from an absent one ("null",
    // count 0), and failEachAllocationOnce can count it as one block.
    template <typename Element, typename Each>
    void array(const std::string &path, const Element *run, int count, Each each) {
        add(path, run ? "run" : "null");
        number(path + "_count", count);
        // The null check matters for a wrong record: if a count were left above zero beside a null
        // pointer, the dump would show the bad count instead of crashing on the first element.
        for (int i = 0; run && i < count; ++i)
            each(*this, path + "[" + std::to_string(i) + "]", run[i]);
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto &[path, value] : leaves)
            out.push_back(path + "=" + value);
        return out;
    }
    std::string str() const {
        std::string out;
        for (const auto &line : lines())
            out += line + "\n";
        return out;
    }

  private:
    void add(const std::string &path, std::string value) {
        leaves.emplace_back(path, std::move(value));
    }
};

// Top-level names get no leading dot. With the prefix "albums[0]" and the name "id" the result is
// "albums[0].id"; with an empty prefix it is just "id".
std::string at(const std::string &prefix, const char *name) {
    return prefix.empty() ? name : prefix + "." + name;
}

// The order of calls here is a rule, not a matter of taste. The JSON fixture lists type and prefix
// before version and error, but the dump follows the order in which the library fills the fields;
// sorting it differently would make isCutShortFormOf reject correctly cut records.
void dumpCover(Dump &d, const std::string &p, const cover_t &c) {
    d.flag(at(p, "custom"), c.custom);
    d.text(at(p, "dir"), c.dir);
    d.array(at(p, "itemsUri"), c.itemsUri, c.itemsUri_count,
            [](Dump &dump, const std::string &path, const char *uri) { dump.text(path, uri); });
    d.text(at(p, "uri"), c.uri);
    d.text(at(p, "version"), c.version);
    d.text(at(p, "error"), c.error);
    d.text(at(p, "type"), c.type);
    d.text(at(p, "prefix"), c.prefix);
}

// The cover of an artist is an array, so dumpCover is handed to Dump::array as the element
// function. Any function used that way needs the same three parameters: the dump, the path and the
// element.
void dumpArtist(Dump &d, const std::string &p, const artist_t &a) {
    d.flag(at(p, "composer"), a.composer);
    d.array(at(p, "cover"), a.cover, a.cover_count, dumpCover);
    d.number(at(p, "id"), a.id);
    d.text(at(p, "name"), a.name);
    d.flag(at(p, "various"), a.various);
}

void dumpLabel(Dump &d, const std::string &p, const label_t &l) {
    d.number(at(p, "id"), l.id);
    d.text(at(p, "name"), l.name);
}

// The id text comes straight after the id, and the type comes last, matching the order the fields
// are filled. A new album field belongs at the position where the library reads it, and the
// expected text in the tests must gain its line at the same place.
void dumpAlbum(Dump &d, const std::string &p, const album_t &a) {
    d.number(at(p, "id"), a.id);
    d.text(at(p, "id_text"), a.id_text);
    d.text(at(p, "error"), a.error);
    d.text(at(p, "title"), a.title);
    d.number(at(p, "year"), a.year);
    d.number(at(p, "releaseDate"), a.releaseDate);
    d.text(at(p, "coverUri"), a.coverUri);
    d.text(at(p, "ogImage"), a.ogImage);
    d.text(at(p, "genre"), a.genre);
    d.number(at(p, "trackCount"), a.trackCount);
    d.flag(at(p, "recent"), a.recent);
    d.flag(at(p, "veryImportant"), a.veryImportant);
    d.array(at(p, "artists"), a.artists, a.artists_count, dumpArtist);
    d.array(at(p, "labels"), a.labels, a.labels_count, dumpLabel);
    d.flag(at(p, "available"), a.available);
    d.flag(at(p, "availableForPremiumUsers"), a.availableForPremiumUsers);
    d.flag(at(p, "availableForMobile"), a.availableForMobile);
    d.flag(at(p, "availablePartially"), a.availablePartially);
    d.text(at(p, "type"), a.type);
}

// The major and normalization records are embedded in the track by value, so they have no null
// state of their own: an absent one shows up as zero numbers and a null name. Their leaves are
// written inline with dotted names.
void dumpTrack(Dump &d, const std::string &p, const track_t &t) {
    d.array(at(p, "albums"), t.albums, t.albums_count, dumpAlbum);
    d.flag(at(p, "available"), t.available);
    d.flag(at(p, "availableForPremiumUsers"), t.availableForPremiumUsers);
    d.flag(at(p, "availableFullWithoutPermission"), t.availableFullWithoutPermission);
    d.text(at(p, "coverUri"), t.coverUri);
    d.number(at(p, "durationMs"), t.durationMs);
    d.number(at(p, "fileSize"), t.fileSize);
    d.text(at(p, "id"), t.id);
    d.flag(at(p, "lyricsAvailable"), t.lyricsAvailable);
    d.number(at(p, "major.id"), t.major.id);
    d.text(at(p, "major.name"), t.major.name);
    d.number(at(p, "normalization.gain"), t.normalization.gain);
    d.number(at(p, "normalization.peak"), t.normalization.peak);
    d.text(at(p, "ogImage"), t.ogImage);
    d.number(at(p, "previewDurationMs"), t.previewDurationMs);
    d.text(at(p, "realId"), t.realId);
    d.flag(at(p, "rememberPosition"), t.rememberPosition);
    d.text(at(p, "storageDir"), t.storageDir);
    d.text(at(p, "title"), t.title);
    d.text(at(p, "type"), t.type);
    d.text(at(p, "backgroundVideoUri"), t.backgroundVideoUri);
    d.array(at(p, "artists"), t.artists, t.artists_count, dumpArtist);
}

// The entry's own four fields come before the nested track, so an allocation that fails inside the
// track must leave them filled. The track is a member by value and adds no "run" leaf of its own.
void dumpTracks(Dump &d, const std::string &p, const tracks_t &e) {
    d.number(at(p, "id"), e.id);
    d.number(at(p, "playCount"), e.playCount);
    d.flag(at(p, "recent"), e.recent);
    d.number(at(p, "timestamp"), e.timestamp);
    dumpTrack(d, at(p, "track"), e.track);
}

void dumpTag(Dump &d, const std::string &p, const tag_t &t) {
    d.number(at(p, "id"), t.id);
    d.text(at(p, "value"), t.value);
}

// Owner, coverWithoutText and playCounter are embedded by value and therefore always produce
// leaves, even for a playlist that has none of them. The cover array and coverWithoutText both go
// through dumpCover and differ only in their path.
void dumpPlaylist(Dump &d, const std::string &p, const playlist_t &l) {
    d.text(at(p, "playlistUuid"), l.playlistUuid);
    d.text(at(p, "description"), l.description);
    d.text(at(p, "descriptionFormatted"), l.descriptionFormatted);
    d.flag(at(p, "available"), l.available);
    d.flag(at(p, "collective"), l.collective);
    d.array(at(p, "cover"), l.cover, l.cover_count, dumpCover);
    d.number(at(p, "created"), l.created);
    d.number(at(p, "modified"), l.modified);
    d.text(at(p, "backgroundColor"), l.backgroundColor);
    d.text(at(p, "textColor"), l.textColor);
    d.number(at(p, "durationMs"), l.durationMs);
    d.flag(at(p, "isBanner"), l.isBanner);
    d.flag(at(p, "isPremiere"), l.isPremiere);
    d.number(at(p, "kind"), l.kind);
    d.text(at(p, "ogImage"), l.ogImage);
    d.text(at(p, "owner.login"), l.owner.login);
    d.text(at(p, "owner.name"), l.owner.name);
    d.text(at(p, "owner.sex"), l.owner.sex);
    d.number(at(p, "owner.uid"), l.owner.uid);
    d.flag(at(p, "owner.verified"), l.owner.verified);
    d.number(at(p, "revision"), l.revision);
    d.number(at(p, "snapshot"), l.snapshot);
    d.array(at(p, "tags"), l.tags, l.tags_count, dumpTag);
    d.text(at(p, "title"), l.title);
    d.number(at(p, "trackCount"), l.trackCount);
    d.number(at(p, "uid"), l.uid);
    d.text(at(p, "visibility"), l.visibility);
    d.number(at(p, "likesCount"), l.likesCount);
    d.array(at(p, "tracks"), l.tracks, l.tracks_count, dumpTracks);
    d.text(at(p, "animatedCoverUri"), l.animatedCoverUri);
    dumpCover(d, at(p, "coverWithoutText"), l.coverWithoutText);
    d.flag(at(p, "everPlayed"), l.everPlayed);
    d.text(at(p, "generatedPlayListType"), l.generatedPlayListType);
    d.text(at(p, "idForFrom"), l.idForFrom);
    d.text(at(p, "playCounter.description"), l.playCounter.description);
    d.text(at(p, "playCounter.descriptionNext"), l.playCounter.descriptionNext);
    d.flag(at(p, "playCounter.updated"), l.playCounter.updated);
    d.number(at(p, "playCounter.value"), l.playCounter.value);
}

// Record is deduced from both arguments, so passing a dump function for the wrong record type
// fails to compile. The empty prefix makes the record's own fields top-level names.
template <typename Record>
Dump dumpOf(void (*dump)(Dump &, const std::string &, const Record &), const Record &record) {
    Dump d;
    dump(d, "", record);
    return d;
}

// ---- An allocator that counts blocks and can fail the Nth allocation.

struct Probe {
    // Counts attempts, including the one that is made to fail and resizes of existing blocks.
    // Unlike live, it never goes down, which is what lets failAt name one allocation by its
    // position.
    long allocations = 0;
    // Blocks handed out minus blocks given back. Above zero after a release means a leak; below
    // zero means something was freed twice.
    long live = 0;
    long failAt = 0; // 0: never
    // Tells whether failAt was reached at all. When a build ends with this still false, the build
    // needs fewer allocations than failAt, and failEachAllocationOnce knows it is finished.
    bool failed = false;
};
// Global because the allocator hooks are plain function pointers that carry no context argument,
// so the three probe functions have nowhere else to find their counters.
Probe g_probe;

void *probeMalloc(size_t size) {
    // The counter is raised before the comparison, so allocations are numbered from 1 and failAt =
    // 0 can never match. Only the one numbered attempt fails; later ones succeed again, so the
    // library has to stop filling the record by its own decision.
    if (++g_probe.allocations == g_probe.failAt) {
        g_probe.failed = true;
        return nullptr; // errno left alone: the library must not report a stale reason
    }
    void *block = std::malloc(size);
    if (block)
        ++g_probe.live;
    // Suppose allocation 1 succeeds and allocation 2 is made to fail: errno still holds EINVAL
    // from here. The expected message names ENOMEM, so code that simply printed the errno it found
    // would be caught.
    errno = EINVAL; // a call that succeeds may still change errno
    return block;
}

// A null block makes this a plain allocation, as with the standard realloc, so it is counted and
// may be the one that fails. Resizing an existing block replaces one live block by another, so
// live stays as it is.
void *probeRealloc(void *block, size_t size) {
    if (!block)
        return probeMalloc(size);
    ++g_probe.allocations;
    return std::realloc(block, size);
}

// Freeing null is legal and releases nothing, so it must not lower live. Otherwise the many null
// texts in a sparse record would drive the balance negative.
void probeFree(void *block) {
    if (block)
        --g_probe.live;
    std::free(block);
}

// Owns one parsed tree and deletes it at the end of the scope. Copying is disabled because two
// copies would delete the same tree. Text that does not parse leaves json null, which is why the
// callers check it before building a record.
struct Document {
    cJSON *json;
    explicit Document(const std::string &text) : json(cJSON_Parse(text.c_str())) {}
    ~Document() { cJSON_Delete(json); }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
};

class Records : public ::testing::Test {
  protected:
    // Documents are parsed before the probe goes in and deleted after it comes out, so the probe
    // sees the records' blocks only.
    void probe() {
        // Starting from a fresh Probe also clears failAt, so an allocator installed through here
        // only counts and never fails. The failing runs set failAt themselves after their own
        // reset.
        g_probe = Probe{};
        c_velmor_set_allocator(probeMalloc, probeRealloc, probeFree);
    }
    // Leaves g_probe untouched, so the counts of the run just finished can still be checked
    // afterwards.
    void unprobe() { c_velmor_set_allocator(nullptr, nullptr, nullptr); }
    // A fatal assertion returns from the test early, possibly with the probe still installed.
    // Removing it here keeps the next test from allocating through it.
    void TearDown() override { unprobe(); }
};

// Builds, dumps and releases in one step, so the cases can compare text and have no record to
// clean up. The record is released before doc goes out of scope. The expectation prints the JSON,
// since a parse failure here would mean a mistake in the test's own text.
Dump trackDump(const std::string &json) {
    Document doc(json);
    EXPECT_NE(doc.json, nullptr) << json;
    track_t *track = c_velmor_music_track_new_from_json(doc.json);
    Dump d = dumpOf(dumpTrack, *track);
    c_velmor_music_track_free(track);
    return d;
}

Dump albumDump(const std::string &json) {
    Document doc(json);
    EXPECT_NE(doc.json, nullptr) << json;
    album_t *album = c_velmor_music_album_new_from_json(doc.json);
    Dump d = dumpOf(dumpAlbum, *album);
    c_velmor_music_album_free(album);
    return d;
}

Dump playlistDump(const std::string &json) {
    Document doc(json);
    EXPECT_NE(doc.json, nullptr) << json;
    playlist_t *playlist = c_velmor_music_playlist_new_from_json(doc.json);
    Dump d = dumpOf(dumpPlaylist, *playlist);
    c_velmor_music_playlist_free(playlist);
    return d;
}

// ---- What the members become.

TEST_F(Records, EveryMemberOfATrackReachesItsField) {
    // Comparing the whole dump as one string also catches a missing leaf, an extra one or a
    // changed order. Three lines are not plain copies from the JSON: id_text is made from the
    // number 31, the album type is set by the library, and the gain has lost its half.
    EXPECT_EQ(trackDump(kTrack).str(), R"(albums=run
albums_count=1
albums[0].id=31
albums[0].id_text="31"
albums[0].error="albumError"
albums[0].title="album"
albums[0].year=2001
albums[0].releaseDate=32
albums[0].coverUri="albumCover"
albums[0].ogImage="albumImage"
albums[0].genre="genre"
albums[0].trackCount=33
albums[0].recent=true
albums[0].veryImportant=true
albums[0].artists=run
albums[0].artists_count=1
albums[0].artists[0].composer=true
albums[0].artists[0].cover=run
albums[0].artists[0].cover_count=1
albums[0].artists[0].cover[0].custom=true
albums[0].artists[0].cover[0].dir="dir"
albums[0].artists[0].cover[0].itemsUri=run
albums[0].artists[0].cover[0].itemsUri_count=2
albums[0].artists[0].cover[0].itemsUri[0]="item0"
albums[0].artists[0].cover[0].itemsUri[1]="item1"
albums[0].artists[0].cover[0].uri="uri"
albums[0].artists[0].cover[0].version="version"
albums[0].artists[0].cover[0].error="error"
albums[0].artists[0].cover[0].type="type"
albums[0].artists[0].cover[0].prefix="prefix"
albums[0].artists[0].id=11
albums[0].artists[0].name="artist"
albums[0].artists[0].various=true
albums[0].labels=run
albums[0].labels_count=1
albums[0].labels[0].id=21
albums[0].labels[0].name="label"
albums[0].available=true
albums[0].availableForPremiumUsers=true
albums[0].availableForMobile=true
albums[0].availablePartially=true
albums[0].type="album"
available=true
availableForPremiumUsers=true
availableFullWithoutPermission=true
coverUri="trackCover"
durationMs=41
fileSize=42
id="43"
lyricsAvailable=true
major.id=44
major.name="major"
normalization.gain=-45
normalization.peak=46
ogImage="trackImage"
previewDurationMs=47
realId="realId"
rememberPosition=true
storageDir="storageDir"
title="track"
type="music"
backgroundVideoUri="video"
artists=run
artists_count=1
artists[0].composer=true
artists[0].cover=run
artists[0].cover_count=1
artists[0].cover[0].custom=true
artists[0].cover[0].dir="dir"
artists[0].cover[0].itemsUri=run
artists[0].cover[0].itemsUri_count=2
artists[0].cover[0].itemsUri[0]="item0"
artists[0].cover[0].itemsUri[1]="item1"
artists[0].cover[0].uri="uri"
artists[0].cover[0].version="version"
artists[0].cover[0].error="error"
artists[0].cover[0].type="type"
artists[0].cover[0].prefix="prefix"
artists[0].id=11
artists[0].name="artist"
artists[0].various=true
)");
}

TEST_F(Records, EveryMemberOfAPlaylistReachesItsField) {
    // The track is cut down to an id, since the full one is covered by the track test. Its other
    // leaves then show what absent members leave behind: null texts and arrays, zero numbers and
    // false flags.
    EXPECT_EQ(playlistDump(playlistWith(R"({"id":"t1"})")).str(), R"(playlistUuid="uuid"
description="description"
descriptionFormatted="formatted"
available=true
collective=true
cover=run
cover_count=1
cover[0].custom=true
cover[0].dir="dir"
cover[0].itemsUri=run
cover[0].itemsUri_count=2
cover[0].itemsUri[0]="item0"
cover[0].itemsUri[1]="item1"
cover[0].uri="uri"
cover[0].version="version"
cover[0].error="error"
cover[0].type="type"
cover[0].prefix="prefix"
created=51
modified=52
backgroundColor="#000"
textColor="#fff"
durationMs=53
isBanner=true
isPremiere=true
kind=54
ogImage="playlistImage"
owner.login="login"
owner.name="owner"
owner.sex="sex"
owner.uid=55
owner.verified=true
revision=56
snapshot=57
tags=run
tags_count=1
tags[0].id=58
tags[0].value="tag"
title="playlist"
trackCount=59
uid=60
visibility="public"
likesCount=61
tracks=run
tracks_count=1
tracks[0].id=62
tracks[0].playCount=63
tracks[0].recent=true
tracks[0].timestamp=64
tracks[0].track.albums=null
tracks[0].track.albums_count=0
tracks[0].track.available=false
tracks[0].track.availableForPremiumUsers=false
tracks[0].track.availableFullWithoutPermission=false
tracks[0].track.coverUri=null
tracks[0].track.durationMs=0
tracks[0].track.fileSize=0
tracks[0].track.id="t1"
tracks[0].track.lyricsAvailable=false
tracks[0].track.major.id=0
tracks[0].track.major.name=null
tracks[0].track.normalization.gain=0
tracks[0].track.normalization.peak=0
tracks[0].track.ogImage=null
tracks[0].track.previewDurationMs=0
tracks[0].track.realId=null
tracks[0].track.rememberPosition=false
tracks[0].track.storageDir=null
tracks[0].track.title=null
tracks[0].track.type=null
tracks[0].track.backgroundVideoUri=null
tracks[0].track.artists=null
tracks[0].track.artists_count=0
animatedCoverUri="animated"
coverWithoutText.custom=true
coverWithoutText.dir="dir"
coverWithoutText.itemsUri=run
coverWithoutText.itemsUri_count=2
coverWithoutText.itemsUri[0]="item0"
coverWithoutText.itemsUri[1]="item1"
coverWithoutText.uri="uri"
coverWithoutText.version="version"
coverWithoutText.error="error"
coverWithoutText.type="type"
coverWithoutText.prefix="prefix"
everPlayed=true
generatedPlayListType="generated"
idForFrom="idForFrom"
playCounter.description="counter"
playCounter.descriptionNext="next"
playCounter.updated=true
playCounter.value=65
)");
}

// Ints and flags share one reading of a member's value; a track's "durationMs" (int) and
// "available" (flag) both receive it.
TEST_F(Records, NumbersTruncateTowardZeroAndSaturate) {
    // The flag follows the int after truncation, not the raw number: 0.5 becomes 0 and therefore
    // false, while -7.9 becomes -7 and therefore true. Values outside the int range stop at the
    // nearest limit, so 2147483648 reads as 2147483647.
    struct Case {
        const char *value;
        int asInt;
        bool asFlag;
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int, so
    // negating that literal would not give an int value. The last rows show that a JSON true
    // counts as 1, while strings, arrays and objects read as 0 even when a string holds digits.
    const std::vector<Case> cases = {
        {"5", 5, true},
        {"7.9", 7, true},
        {"-7.9", -7, true},
        {"0.5", 0, false},
        {"-0.5", 0, false},
        {"0", 0, false},
        {"2147483647", 2147483647, true},
        {"2147483647.9", 2147483647, true},
        {"2147483648", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"-2147483649", -2147483647 - 1, true},
        {"1e300", 2147483647, true},
        {"-1e300", -2147483647 - 1, true},
        {"1e400", 2147483647, true}, // parses as infinity
        {"-1e400", -2147483647 - 1, true},
        {"true", 1, true},
        {"false", 0, false},
        {"null", 0, false},
        {R"("12")", 0, false},
        {"[1]", 0, false},
        {R"({"a":1})", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The same value text is pasted into both members, so one parse checks the int reading and
        // the flag reading side by side.
        Document doc(std::string(R"({"durationMs":)") + c.value + R"(,"available":)" + c.value +
                     "}");
        ASSERT_NE(doc.json, nullptr);
        track_t *track = c_velmor_music_track_new_from_json(doc.json);
        EXPECT_EQ(track->durationMs, c.asInt);
        EXPECT_EQ(track->available, c.asFlag);
        c_velmor_music_track_free(track);
    }
}

TEST_F(Records, NotANumberReadsAsZero) {
    // JSON text has no way to write NaN, so the document is built through the cJSON calls instead
    // of being parsed. Added items belong to the object, and the single cJSON_Delete at the end
    // releases them too.
    cJSON *json = cJSON_CreateObject();
    cJSON_AddItemToObject(json, "fileSize", cJSON_CreateNumber(NAN));
    cJSON_AddItemToObject(json, "id", cJSON_CreateNumber(NAN));
    track_t *track = c_velmor_music_track_new_from_json(json);
    EXPECT_EQ(track->fileSize, 0);
    // A numeric track id goes through the same int conversion as fileSize before it is turned into
    // text, so NaN gives the text "0" and not a null id.
    EXPECT_STREQ(track->id, "0");
    c_velmor_music_track_free(track);
    cJSON_Delete(json);
}

TEST_F(Records, TextsAreCopiedOnlyFromStrings) {
    // No value in the optional means that the field must be a null pointer. An empty JSON string
    // is a different case: it gives an allocated empty text. Escapes are checked in their decoded
    // form, and a number such as 5 is not turned into text.
    const std::vector<std::pair<const char *, std::optional<std::string>>> cases = {
        {R"("Песня 1")", "Песня 1"},     {R"("")", ""},
        {R"("a\"b\\c\n")", "a\"b\\c\n"}, {"5", std::nullopt},
        {"true", std::nullopt},          {"null", std::nullopt},
        {R"(["x"])", std::nullopt},      {R"({"x":"y"})", std::nullopt},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value);
        Document doc(std::string(R"({"title":)") + value + "}");
        ASSERT_NE(doc.json, nullptr);
        track_t *track = c_velmor_music_track_new_from_json(doc.json);
        if (expected)
            EXPECT_STREQ(track->title, expected->c_str());
        else
            EXPECT_EQ(track->title, nullptr);
        c_velmor_music_track_free(track);
    }
}

TEST_F(Records, TrackIdComesFromAStringOrANumber) {
    // Strings are kept character for character, including the spaces and zeros in " 007 ". Numbers
    // are first reduced to an int, so -7.9 gives "-7" and 1e12 gives "2147483647". A true gives no
    // id here, although int members read it as 1.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {R"({"id":"12345:678"})", "12345:678"},
        {R"({"id":" 007 "})", " 007 "},
        {R"({"id":12345})", "12345"},
        {R"({"id":-7.9})", "-7"},
        {R"({"id":1e12})", "2147483647"},
        {R"({"id":true})", nullptr},
        {R"({"id":null})", nullptr},
        {R"({"id":{}})", nullptr},
        {R"({})", nullptr},
    };
    for (const auto &[json, expected] : cases) {
        SCOPED_TRACE(json);
        Document doc(json);
        track_t *track = c_velmor_music_track_new_from_json(doc.json);
        if (expected)
            EXPECT_STREQ(track->id, expected);
        else
            EXPECT_EQ(track->id, nullptr);
        c_velmor_music_track_free(track);
    }
}

TEST_F(Records, AlbumAlwaysHasAnIdTextAndItsType) {
    struct Case {
        const char *json;
        int id;
        const char *idText;
    };
    // The id text is always the printed form of the int id, never the JSON value itself: the
    // string "42" reads as 0 and yields "0", while 3e10 saturates and yields "2147483647". The
    // last case also shows that a "type" in the JSON does not replace "album".
    const std::vector<Case> cases = {
        {R"({})", 0, "0"},
        {R"({"id":42})", 42, "42"},
        {R"({"id":-3})", -3, "-3"},
        {R"({"id":"42"})", 0, "0"},
        {R"({"id":3e10})", 2147483647, "2147483647"},
        {R"({"id":true,"type":"single"})", 1, "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        Document doc(c.json);
        album_t *album = c_velmor_music_album_new_from_json(doc.json);
        EXPECT_EQ(album->id, c.id);
        EXPECT_STREQ(album->id_text, c.idText);
        EXPECT_STREQ(album->type, "album");
        c_velmor_music_album_free(album);
    }
}

// Arrays, embedded records and member names: each case lists lines its record's dump must hold.
TEST_F(Records, ArraysEmbeddedRecordsAndMemberNames) {
    // Selects which of the three dump helpers builds the record, so cases for tracks, albums and
    // playlists can share one table.
    enum Kind { Track, Album, Playlist };
    struct Case {
        const char *what;
        Kind kind;
        const char *json;
        std::vector<std::string> lines;
    };
    // Array elements keep their positions: an element of the wrong type still takes a slot and is
    // left empty, so ["a",5,null,"b"] gives a count of 4 with nulls in the middle. A member that
    // is not an array at all gives a null pointer and a count of 0.
    const std::vector<Case> cases = {
        {"an empty array gives an allocated run",
         Track,
         R"({"artists":[]})",
         {"artists=run", "artists_count=0"}},
        {"an object is not an array", Track, R"({"albums":{}})", {"albums=null", "albums_count=0"}},
        {"a string is not an array", Album, R"({"labels":"x"})", {"labels=null", "labels_count=0"}},
        {"an artist's cover object is ignored",
         Track,
         R"({"artists":[{"cover":{"uri":"u"},"id":1}]})",
         {"artists[0].cover=null", "artists[0].cover_count=0", "artists[0].id=1"}},
        {"cover items that are not strings stay null",
         Album,
         R"({"artists":[{"cover":[{"itemsUri":["a",5,null,"b"]}]}]})",
         {"artists[0].cover[0].itemsUri_count=4", R"(artists[0].cover[0].itemsUri[0]="a")",
          "artists[0].cover[0].itemsUri[1]=null", "artists[0].cover[0].itemsUri[2]=null",
          R"(artists[0].cover[0].itemsUri[3]="b")"}},
        {"array elements that are not objects are all-empty",
         Track,
         R"({"albums":[7,{"title":"b"}]})",
         {"albums_count=2", "albums[0].id=0", "albums[0].title=null", R"(albums[0].type="album")",
          R"(albums[1].title="b")"}},
        {"a track without major", Track, R"({})", {"major.id=0", "major.name=null"}},
        {"a major that is not an object",
         Track,
         R"({"major":[{"id":3,"name":"m"}]})",
         {"major.id=0", "major.name=null"}},
        {"a major object",
         Track,
         R"({"major":{"id":3,"name":"m"}})",
         {"major.id=3", R"(major.name="m")"}},
        {"normalization loses fractions",
         Track,
         R"({"normalization":{"gain":1.9,"peak":-2.5}})",
         {"normalization.gain=1", "normalization.peak=-2"}},
        {"a playlist without owner, cover without text or counter",
         Playlist,
         R"({"title":"p"})",
         {"owner.login=null", "owner.uid=0", "owner.verified=false", "coverWithoutText.dir=null",
          "coverWithoutText.itemsUri=null", "playCounter.description=null", "playCounter.value=0"}},
        {"an entry without a track still has its own fields",
         Playlist,
         R"({"tracks":[{"id":1,"playCount":2,"recent":3,"timestamp":4}]})",
         {"tracks_count=1", "tracks[0].id=1", "tracks[0].playCount=2", "tracks[0].recent=true",
          "tracks[0].timestamp=4", "tracks[0].track.id=null", "tracks[0].track.albums=null"}},
        {"dates given as text",
         Playlist,
         R"({"created":"2021-03-04T05:06:07+00:00","modified":9})",
         {"created=0", "modified=9"}},
        {"release date given as text", Album, R"({"releaseDate":"2021-03-04"})", {"releaseDate=0"}},
        {"tags",
         Playlist,
         R"({"tags":[{"id":7,"value":"v"},"x",{"id":"8","value":9}]})",
         {"tags_count=3", "tags[0].id=7", R"(tags[0].value="v")", "tags[1].id=0",
          "tags[1].value=null", "tags[2].id=0", "tags[2].value=null"}},
        {"member names ignore case",
         Track,
         R"({"TITLE":"t","Artists":[{"NAME":"n","Cover":[{"itemsuri":["u"]}]}],"DurationMS":5})",
         {R"(title="t")", R"(artists[0].name="n")", R"(artists[0].cover[0].itemsUri[0]="u")",
          "durationMs=5"}},
        {"the first of two spellings wins",
         Track,
         R"({"title":"first","Title":"second"})",
         {R"(title="first")"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dump d = c.kind == Track   ? trackDump(c.json)
                 : c.kind == Album ? albumDump(c.json)
                                   : playlistDump(c.json);
        // Only the listed lines have to be present; the rest of the dump may hold anything. Each
        // case can thus name just the leaves it is about, but it will not notice an unexpected
        // value elsewhere.
        EXPECT_THAT(d.lines(), IsSupersetOf(c.lines));
    }
}

TEST_F(Records, AnythingButAnObjectGivesAnEmptyRecord) {
    // The dump of an empty object serves as the reference, so the test needs no list of fields and
    // keeps working when a field is added.
    const std::string empty = trackDump("{}").str();
    // These texts all parse, so the builder receives a real node of the wrong type. The array
    // holding an object shows that the builder does not look inside for a record.
    for (const char *json : {"[]", R"([{"title":"x"}])", R"("title")", "7", "null"})
        EXPECT_EQ(trackDump(json).str(), empty) << json;
    // A null node also gives an allocated, empty record instead of a null result. Null is returned
    // only when the record itself cannot be allocated, as failEachAllocationOnce checks.
    track_t *track = c_velmor_music_track_new_from_json(nullptr);
    EXPECT_EQ(dumpOf(dumpTrack, *track).str(), empty);
    c_velmor_music_track_free(track);
}

// ---- Ownership.

TEST_F(Records, RecordsFromEmptyObjectsOwnOnlyWhatIsAlwaysSet) {
    // One document serves the three builds, with probe() resetting the counters before each, so
    // every count belongs to a single record. Embedded records and absent arrays must not allocate
    // anything.
    Document doc("{}");
    probe();
    c_velmor_music_track_free(c_velmor_music_track_new_from_json(doc.json));
    EXPECT_EQ(g_probe.allocations, 1) << "the track itself";
    probe();
    c_velmor_music_playlist_free(c_velmor_music_playlist_new_from_json(doc.json));
    EXPECT_EQ(g_probe.allocations, 1) << "the playlist itself";
    probe();
    c_velmor_music_album_free(c_velmor_music_album_new_from_json(doc.json));
    // An empty object still gives the album the id text "0" and the type "album", so two texts are
    // added to the block of the album itself.
    EXPECT_EQ(g_probe.allocations, 3) << "the album, its id text and its type";
    EXPECT_EQ(g_probe.live, 0);
    // Releasing null has to be accepted, because callers pass on whatever the builder returned and
    // that is null when its first allocation fails.
    c_velmor_music_track_free(nullptr);
    c_velmor_music_album_free(nullptr);
    c_velmor_music_playlist_free(nullptr);
}

template <typename Record>
std::function<void(const cJSON *)> initAndFreeTwice(void (*init)(Record *, const cJSON *),
                                                    void (*release)(Record *)) {
    // Wrapping the pair in a std::function hides the record type, so records of different types
    // fit into one table. The record lives on the stack here: init and release deal with what it
    // points to, not with the record's own memory.
    return [init, release](const cJSON *json) {
        Record record{};
        init(&record, json);
        release(&record);
        release(&record);
    };
}

// Every record type built from a full object and released gives back every block, and a second
// release finds its pointers cleared (a double free would trip the sanitizers and the count).
TEST_F(Records, EveryRecordTypeReleasesAllItOwns) {
    struct Case {
        const char *type;
        std::string json;
        std::function<void(const cJSON *)> buildAndRelease;
    };
    // The init and free functions are tried on each type separately before the public functions,
    // so a leak in a nested type is reported under its own name and not only through the track or
    // playlist that contains it.
    const std::vector<Case> cases = {
        {"cover_t", kCover, initAndFreeTwice(init_cover, free_cover)},
        {"artist_t", kArtist, initAndFreeTwice(init_artist, free_artist)},
        {"label_t", kLabel, initAndFreeTwice(init_label, free_label)},
        {"major_t", R"({"id":1,"name":"major"})", initAndFreeTwice(init_major, free_major)},
        {"normalization_t", R"({"gain":1,"peak":2})",
         initAndFreeTwice(init_normalization, free_normalization)},
        {"album_t", kAlbum, initAndFreeTwice(init_album, free_album)},
        {"track_t", kTrack, initAndFreeTwice(init_track, free_track)},
        {"tracks_t", kTracksEntry, initAndFreeTwice(init_tracks, free_tracks)},
        {"owner_t", kOwner, initAndFreeTwice(init_owner, free_owner)},
        {"playCounter_t", kPlayCounter, initAndFreeTwice(init_playCounter, free_playCounter)},
        {"tag_t", kTag, initAndFreeTwice(init_tag, free_tag)},
        {"playlist_t", kPlaylist, initAndFreeTwice(init_playlist, free_playlist)},
        {"public track", kTrack,
         [](const cJSON *j) { c_velmor_music_track_free(c_velmor_music_track_new_from_json(j)); }},
        {"public album", kAlbum,
         [](const cJSON *j) { c_velmor_music_album_free(c_velmor_music_album_new_from_json(j)); }},
        {"public playlist", kPlaylist,
         [](const cJSON *j) {
             c_velmor_music_playlist_free(c_velmor_music_playlist_new_from_json(j));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        Document doc(c.json);
        ASSERT_NE(doc.json, nullptr);
        // Installed after the parse and removed before the checks, so only the build and the two
        // releases are counted. The counters stay readable after unprobe().
        probe();
        c.buildAndRelease(doc.json);
        unprobe();
        // Only the normalization owns nothing.
        EXPECT_EQ(g_probe.allocations > 0, std::string(c.type) != "normalization_t");
        // Zero proves both directions: a forgotten block would leave the balance at 1 or more, and
        // a block freed by both releases would bring it to -1.
        EXPECT_EQ(g_probe.live, 0);
    }
}

// ---- Allocation failure.

// A record cut short agrees with its complete form up to one place in read order and is empty
// from there on; a field filled after an earlier failure would break that.
::testing::AssertionResult isCutShortFormOf(const Dump &partial, const Dump &complete) {
    // Keyed by path because the two dumps can differ in length: a record whose array was never
    // allocated has no leaves for the elements. Found entries are erased during the walk, so what
    // remains at the end are paths that the complete record lacks.
    std::map<std::string, std::string> have(partial.leaves.begin(), partial.leaves.end());
    // A path that is missing counts as empty, which is what the empty string stands for. An empty
    // text in a record is not empty in this sense, because its dump is two quote characters and it
    // owns a block.
    auto isEmpty = [](const std::string &v) {
        return v.empty() || v == "null" || v == "0" || v == "false";
    };
    std::string cutAt;
    for (const auto &[path, want] : complete.leaves) {
        auto found = have.find(path);
        const std::string value = found == have.end() ? "" : found->second;
        if (found != have.end())
            have.erase(found);
        // Before the cut, equal leaves are passed over; the first difference marks the cut. If an
        // album's id_text is null, the cut is there, and the later year must be 0: finding 2001
        // would mean that reading went on. An array whose block failed must likewise show a count
        // of 0.
        if (cutAt.empty() && value == want)
            continue;
        if (!isEmpty(value))
            return ::testing::AssertionFailure()
                   << path << "=" << value << " though the record was cut at " << cutAt;
        if (cutAt.empty())
            cutAt = path;
    }
    // Leftover paths mean that the partial record has elements the complete one does not, for
    // instance because of a count that is too high.
    if (!have.empty())
        return ::testing::AssertionFailure()
               << have.begin()->first << " is not in the complete record";
    // The caller made an allocation fail, so an identical record would mean that the failure left
    // no trace in it.
    if (cutAt.empty())
        return ::testing::AssertionFailure() << "nothing is missing";
    return ::testing::AssertionSuccess() << "cut at " << cutAt;
}

template <typename Record>
void failEachAllocationOnce(const std::string &json, Record *(*build)(const cJSON *),
                            void (*release)(Record *),
                            void (*dump)(Dump &, const std::string &, const Record &)) {
    Document doc(json);
    ASSERT_NE(doc.json, nullptr);
    // Built with the normal allocator to serve as the reference. Only its dump is kept, so the
    // record can be released before the probe is installed.
    Record *whole = build(doc.json);
    const Dump complete = dumpOf(dump, *whole);
    release(whole);

    // The form that perror("malloc") prints. The captured output must equal this one line exactly,
    // so a failure deep inside nested records may be reported only once and not again by each
    // level on the way out.
    const std::string report = std::string("malloc: ") + std::strerror(ENOMEM) + "\n";
    long failAt = 1;
    // Each round fails one allocation further on. The loop needs no count in advance: it ends with
    // the first round in which the build completes before reaching failAt.
    for (;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        g_probe = Probe{};
        g_probe.failAt = failAt;
        c_velmor_set_allocator(probeMalloc, probeRealloc, probeFree);
        // Capture covers the build alone, so output from dumping or releasing does not mix with
        // the failure report.
        testing::internal::CaptureStderr();
        Record *record = build(doc.json);
        const std::string printed = testing::internal::GetCapturedStderr();
        // The build succeeded through the probe, so it must print nothing and match the reference.
        // At this point failAt is one more than the number of allocations, which the count after
        // the loop relies on.
        if (!g_probe.failed) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(dumpOf(dump, *record).str(), complete.str());
            release(record);
            c_velmor_set_allocator(nullptr, nullptr, nullptr);
            EXPECT_EQ(g_probe.live, 0);
            break;
        }
        EXPECT_EQ(printed, report);
        // The first allocation is the record itself, so there is nothing to return. Any later
        // failure must still give the caller a record, cut short but fit to be read and released.
        if (failAt == 1) {
            EXPECT_EQ(record, nullptr) << "the record itself could not be allocated";
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_TRUE(isCutShortFormOf(dumpOf(dump, *record), complete));
        }
        // Reached for the null record as well as for a partial one. A partial release must give
        // back the blocks obtained before the failure and must not touch the fields that were
        // never filled.
        release(record);
        c_velmor_set_allocator(nullptr, nullptr, nullptr);
        EXPECT_EQ(g_probe.live, 0);
    }
    // One allocation per owned block and nothing else: the record, each text and each run.
    long owned = 1;
    // Texts are recognised by their opening quote and arrays by "run". Calling front() is fine
    // because Dump never stores an empty value.
    for (const auto &[path, value] : complete.leaves)
        owned += value == "run" || value.front() == '"';
    // For kAlbum this comes to 22: the album, its 7 texts, 12 blocks for the artist array with its
    // cover, and 2 for the labels. The loop therefore ends with failAt at 23. A new text or array
    // field raises both sides only if its dump function lists it too.
    EXPECT_EQ(failAt - 1, owned);
}

TEST_F(Records, TrackCutShortByAnyFailedAllocationStaysConsistent) {
    // The reference track owns 44 blocks, so there are 44 failing rounds, reaching into the
    // album's artist and that artist's cover items.
    failEachAllocationOnce(kTrack, c_velmor_music_track_new_from_json, c_velmor_music_track_free,
                           dumpTrack);
}

TEST_F(Records, AlbumCutShortByAnyFailedAllocationStaysConsistent) {
    // An album's type is the last field filled, so its final failing round loses just that text
    // and must leave everything before it intact.
    failEachAllocationOnce(kAlbum, c_velmor_music_album_new_from_json, c_velmor_music_album_free,
                           dumpAlbum);
}

TEST_F(Records, PlaylistCutShortByAnyFailedAllocationStaysConsistent) {
    // Uses the playlist with the full track, which makes 82 failing rounds and covers failures in
    // the embedded records, such as the owner, the cover without text and the counter, that come
    // before and after the nested track.
    failEachAllocationOnce(kPlaylist, c_velmor_music_playlist_new_from_json,
                           c_velmor_music_playlist_free, dumpPlaylist);
}

} // namespace
