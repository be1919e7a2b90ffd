/*
 * Keeps the listener's likes, playlists and play reports in memory and mirrors them to three JSON
 * files in the "state" folder. The constructor loads each file, or starts the likes and playlists
 * from the catalogue when there is nothing to read. Methods that change something take the mutex,
 * alter the memory and rewrite the whole file concerned before they return; readers get copies
 * made under the same mutex. The functions ending in Locked take no lock themselves and rely on
 * the caller for it.
 */
#include "StateStore.h"
#include "Clock.h"

#include "CertificateAuthority.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmor::service {

namespace {

// The newest reports are kept; a long benchmark run would otherwise grow the file forever.
constexpr size_t kMaxReports = 20000;

void writeJsonFile(const std::string &path, const cJSON *document) {
    // Mode 0600 leaves the file readable and writable by its owner only. A failed write throws, so
    // a changing method does not return normally as if its change had been stored.
    if (!writeFileAtomically(path, printJson(document) + "\n", 0600))
        throw std::runtime_error("cannot write " + path);
}

Json playlistToJson(const PlaylistRecord &playlist) {
    Json object = jsonObject();
    putNumber(object.get(), "uid", playlist.uid);
    putNumber(object.get(), "kind", playlist.kind);
    putString(object.get(), "title", playlist.title);
    putString(object.get(), "description", playlist.description);
    putString(object.get(), "visibility", playlist.visibility);
    putString(object.get(), "ownerLogin", playlist.ownerLogin);
    putString(object.get(), "ownerName", playlist.ownerName);
    putNumber(object.get(), "revision", playlist.revision);
    // JSON numbers are doubles in cJSON. Whole seconds stay exact up to 2^53, far beyond any real
    // date.
    putNumber(object.get(), "created", static_cast<double>(playlist.createdUnix));
    putNumber(object.get(), "modified", static_cast<double>(playlist.modifiedUnix));
    Json ids = jsonArray();
    for (int id : playlist.trackIds)
        cJSON_AddItemToArray(ids.get(), cJSON_CreateNumber(id));
    put(object.get(), "trackIds", std::move(ids));
    return object;
}

// The member names must match those in playlistToJson. The third argument, where there is one, is
// the fallback for a member that is not there.
PlaylistRecord playlistFromJson(const cJSON *object) {
    PlaylistRecord playlist;
    playlist.uid = static_cast<int>(numberMember(object, "uid"));
    playlist.kind = static_cast<int>(numberMember(object, "kind"));
    playlist.title = stringMember(object, "title");
    playlist.description = stringMember(object, "description");
    playlist.visibility = stringMember(object, "visibility", "public");
    playlist.ownerLogin = stringMember(object, "ownerLogin");
    playlist.ownerName = stringMember(object, "ownerName");
    playlist.revision = static_cast<int>(numberMember(object, "revision", 1));
    playlist.createdUnix = numberMember(object, "created");
    playlist.modifiedUnix = numberMember(object, "modified");
    const cJSON *id = nullptr;
    cJSON_ArrayForEach(id, cJSON_GetObjectItemCaseSensitive(object, "trackIds")) {
        // An element that is not a number is left out, and the rest of the list still loads.
        if (cJSON_IsNumber(id))
            playlist.trackIds.push_back(static_cast<int>(id->valuedouble));
    }
    return playlist;
}

} // namespace

// No lock is taken, although the Locked functions are called: no other thread can use the object
// before its constructor has finished. Each file is handled separately, so removing one resets
// only that part. Files already present win over the catalogue, which matters just for the first
// start.
StateStore::StateStore(const std::string &dataDir, const Catalogue &catalogue)
    : m_dir((std::filesystem::path(dataDir) / "state").string()), m_uid(catalogue.listenerUid()) {
    namespace fs = std::filesystem;
    fs::create_directories(m_dir);
    const fs::path dir(m_dir);

    if (Json likes = readJsonFile(dir / "likes.json")) {
        m_libraryRevision = static_cast<int>(numberMember(likes.get(), "revision", 1));
        const cJSON *entry = nullptr;
        cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(likes.get(), "tracks")) {
            m_likes.push_back(
                {static_cast<int>(numberMember(entry, "id")), numberMember(entry, "timestamp")});
        }
    } else {
        // The starting likes all share one timestamp and keep the catalogue's order.
        long long now = nowUnix();
        for (int id : catalogue.initialLikes())
            m_likes.push_back({id, now});
        saveLikesLocked();
    }

    if (Json playlists = readJsonFile(dir / "playlists.json")) {
        m_nextKind = static_cast<int>(numberMember(playlists.get(), "nextKind", 1001));
        const cJSON *entry = nullptr;
        cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(playlists.get(), "playlists")) {
            m_playlists.push_back(playlistFromJson(entry));
        }
    } else {
        m_playlists = catalogue.initialPlaylists();
        // Puts the next kind one past the highest in use: with kinds 3 and 8 it becomes 9, unless
        // it was higher already. This keeps createPlaylist from handing out a kind that exists.
        for (const PlaylistRecord &playlist : m_playlists)
            m_nextKind = std::max(m_nextKind, playlist.kind + 1);
        savePlaylistsLocked();
    }

    // Without this file the list just stays empty; the first addReport writes it.
    if (Json reports = readJsonFile(dir / "reports.json")) {
        const cJSON *entry = nullptr;
        cJSON_ArrayForEach(entry, reports.get()) {
            PlayReport report;
            report.receivedUnix = numberMember(entry, "received");
            const cJSON *field = nullptr;
            cJSON_ArrayForEach(field, cJSON_GetObjectItemCaseSensitive(entry, "fields")) {
                // Here string is the member's name and valuestring its text, which cJSON fills in
                // only for text values. Members of other types are skipped.
                if (cJSON_IsString(field))
                    report.fields[field->string] = field->valuestring;
            }
            m_reports.push_back(std::move(report));
        }
    }
}

// Returns a copy, so the caller can walk it without the lock while other threads change the
// original.
std::vector<Like> StateStore::likes() const {
    std::lock_guard lock(m_mutex);
    return m_likes;
}

int StateStore::libraryRevision() const {
    std::lock_guard lock(m_mutex);
    return m_libraryRevision;
}

// Each new id goes to the front, so adding 5 and 7 to a list holding 3 gives 7, 5, 3. An id
// already liked keeps its place and its old timestamp, and a repeat within ids is found the second
// time round.
int StateStore::addLikes(const std::vector<int> &ids) {
    std::lock_guard lock(m_mutex);
    long long now = nowUnix();
    for (int id : ids) {
        auto found = std::find_if(m_likes.begin(), m_likes.end(),
                                  [id](const Like &like) { return like.trackId == id; });
        if (found == m_likes.end())
            m_likes.insert(m_likes.begin(), {id, now}); // newest first, as the library lists them
    }
    // The revision rises once per call, however many ids there are, and also when none of them was
    // new.
    ++m_libraryRevision;
    saveLikesLocked();
    return m_libraryRevision;
}

// Ids that are not liked are ignored, but the revision rises and the file is written in any case.
int StateStore::removeLikes(const std::vector<int> &ids) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_likes, [&ids](const Like &like) {
        return std::find(ids.begin(), ids.end(), like.trackId) != ids.end();
    });
    ++m_libraryRevision;
    saveLikesLocked();
    return m_libraryRevision;
}

std::vector<PlaylistRecord> StateStore::playlists() const {
    std::lock_guard lock(m_mutex);
    return m_playlists;
}

std::optional<PlaylistRecord> StateStore::playlist(int kind) const {
    std::lock_guard lock(m_mutex);
    for (const PlaylistRecord &playlist : m_playlists)
        if (playlist.kind == kind)
            return playlist;
    return std::nullopt;
}

PlaylistRecord StateStore::createPlaylist(const std::string &title, const std::string &visibility) {
    std::lock_guard lock(m_mutex);
    PlaylistRecord playlist;
    playlist.uid = m_uid;
    // The counter only moves up and is saved with the playlists, so the kind of a deleted playlist
    // is not given out again, even after a restart.
    playlist.kind = m_nextKind++;
    playlist.title = title;
    playlist.visibility = visibility;
    playlist.ownerLogin = "listener";
    playlist.ownerName = "Listener";
    playlist.createdUnix = playlist.modifiedUnix = nowUnix();
    m_playlists.push_back(playlist);
    savePlaylistsLocked();
    return playlist;
}

bool StateStore::deletePlaylist(int kind) {
    std::lock_guard lock(m_mutex);
    size_t removed = std::erase_if(
        m_playlists, [kind](const PlaylistRecord &playlist) { return playlist.kind == kind; });
    // The file is rewritten only if something was removed; an unknown kind returns false and
    // leaves it untouched.
    if (removed)
        savePlaylistsLocked();
    return removed > 0;
}

// Edits are applied one after another, and each position refers to the list as the previous edit
// left it. From 1, 2, 3, deleting 0 to 1 leaves 2, 3, and an insert at 2 then lands at the end. An
// unknown kind gives no result.
std::optional<PlaylistRecord> StateStore::editTracks(int kind,
                                                     const std::vector<TrackEdit> &edits) {
    std::lock_guard lock(m_mutex);
    for (PlaylistRecord &playlist : m_playlists) {
        if (playlist.kind != kind)
            continue;
        // With nothing to do, the playlist is returned as it is, with no new revision and no
        // write.
        if (edits.empty())
            return playlist;
        std::vector<int> &ids = playlist.trackIds;
        for (const TrackEdit &edit : edits) {
            const int size = static_cast<int>(ids.size());
            if (edit.insert) {
                // A position outside the list moves to the nearer end: in a list of three, 99
                // appends and -1 inserts at the front.
                const int position = std::clamp(edit.at, 0, size);
                ids.insert(ids.begin() + position, edit.ids.begin(), edit.ids.end());
            } else {
                const int from = std::clamp(edit.from, 0, size);
                // to is exclusive. Using from as its lower limit turns a reversed range into an
                // empty one: from 2 and to 1 in a list of three become 2 and 2, and nothing is
                // erased. from has to be clamped first, as std::clamp needs its lower limit not to
                // exceed the upper.
                const int to = std::clamp(edit.to, from, size);
                ids.erase(ids.begin() + from, ids.begin() + to);
            }
        }
        // One call counts as one revision, whatever the number of edits in it.
        ++playlist.revision;
        playlist.modifiedUnix = nowUnix();
        savePlaylistsLocked();
        return playlist;
    }
    return std::nullopt;
}

void StateStore::addReport(PlayReport report) {
    std::lock_guard lock(m_mutex);
    m_reports.push_back(std::move(report));
    // The oldest reports are at the front, so those go first: at 20001 entries one is dropped. The
    // trimming happens only here, not when the file is loaded.
    if (m_reports.size() > kMaxReports)
        m_reports.erase(m_reports.begin(),
                        m_reports.begin() + static_cast<ptrdiff_t>(m_reports.size() - kMaxReports));
    saveReportsLocked();
}

size_t StateStore::reportCount() const {
    std::lock_guard lock(m_mutex);
    return m_reports.size();
}

Json StateStore::likesJson() const {
    std::lock_guard lock(m_mutex);
    return likesDocumentLocked();
}

Json StateStore::playlistsJson() const {
    std::lock_guard lock(m_mutex);
    return playlistsDocumentLocked();
}

Json StateStore::reportsJson() const {
    std::lock_guard lock(m_mutex);
    return reportsDocumentLocked();
}

// The same document is written to likes.json and returned by likesJson, so a renamed member has to
// be renamed in the constructor too. The uid is written but not read back.
Json StateStore::likesDocumentLocked() const {
    Json object = jsonObject();
    putNumber(object.get(), "uid", m_uid);
    putNumber(object.get(), "revision", m_libraryRevision);
    Json tracks = jsonArray();
    for (const Like &like : m_likes) {
        Json entry = jsonObject();
        putNumber(entry.get(), "id", like.trackId);
        putNumber(entry.get(), "timestamp", static_cast<double>(like.timestamp));
        append(tracks.get(), std::move(entry));
    }
    put(object.get(), "tracks", std::move(tracks));
    return object;
}

Json StateStore::playlistsDocumentLocked() const {
    Json object = jsonObject();
    // Stored separately because the remaining playlists cannot tell which kinds were used by
    // deleted ones.
    putNumber(object.get(), "nextKind", m_nextKind);
    Json list = jsonArray();
    for (const PlaylistRecord &playlist : m_playlists)
        append(list.get(), playlistToJson(playlist));
    put(object.get(), "playlists", std::move(list));
    return object;
}

Json StateStore::reportsDocumentLocked() const {
    // The top level is a bare array here, unlike the other two documents, and the constructor
    // iterates over it directly.
    Json list = jsonArray();
    for (const PlayReport &report : m_reports) {
        Json entry = jsonObject();
        putNumber(entry.get(), "received", static_cast<double>(report.receivedUnix));
        Json fields = jsonObject();
        for (const auto &[name, value] : report.fields)
            putString(fields.get(), name.c_str(), value);
        put(entry.get(), "fields", std::move(fields));
        append(list.get(), std::move(entry));
    }
    return list;
}

void StateStore::saveLikesLocked() const {
    writeJsonFile(m_dir + "/likes.json", likesDocumentLocked().get());
}

void StateStore::savePlaylistsLocked() const {
    writeJsonFile(m_dir + "/playlists.json", playlistsDocumentLocked().get());
}

void StateStore::saveReportsLocked() const {
    writeJsonFile(m_dir + "/reports.json", reportsDocumentLocked().get());
}

} // namespace velmor::service
