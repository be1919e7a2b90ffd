/*
 * Answers the listener's API calls: feed, playlists, likes, tracks, lyrics, albums, radio, search
 * and play reports. addRoutes() ties each URL pattern to a handler, and the handlers read the
 * pattern's groups by number, so patterns and handlers must change together. A handler looks
 * things up in the fixed catalogue or the changeable state, builds a JSON tree by moving finished
 * children into their parents, and sends one reply. Handlers that edit playlists or likes first
 * check the account, then the whole input, and only then touch the state.
 */
#include "ApiRoutes.h"
#include "Clock.h"

#include "Envelope.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace velmor::service {

namespace {

// Edits and private lists belong to the token's listener only.
bool isOwnUid(const Call &call, httplib::Response &response) {
    // Group 1 must be the account number in the pattern of every route that calls this. On false
    // the 403 is already written, so the caller just returns.
    if (call.intGroup(1) == call.uid)
        return true;
    replyError(response, 403, "forbidden", "the token's account is not account " + call.groups[1]);
    return false;
}

// Track ids as the client sends them: "1,2" or "1:10,2:20" (track id and album id).
std::vector<int> parseTrackIds(const std::string &text) {
    // All or nothing: one bad piece empties the whole result, so callers can take an empty list as
    // the error sign. "1:10,2:20" gives {1, 2}, while "1,x" gives {}. Repeated ids are kept.
    std::vector<int> ids;
    for (const std::string &piece : splitNonEmpty(text, ',')) {
        try {
            size_t used = 0;
            // Parsed as long long so that 4294967297 is seen as too large instead of wrapping
            // round to 1. For "1:10" parsing stops at the colon with used at 1; what follows the
            // colon is not looked at.
            long long id = std::stoll(piece, &used);
            if ((used == piece.size() || piece[used] == ':') && id > 0 && id <= INT32_MAX)
                ids.push_back(static_cast<int>(id));
            else
                return {};
        } catch (...) {
            // std::stoll throws both for text without a number and for a number too big for long
            // long.
            return {};
        }
    }
    return ids;
}

// The diff arrives as diff='\''<json>'\'' with a trailing space: the JSON is what lies between
// the first opening and the last closing bracket.
Json parseDiff(const std::string &field) {
    // Cutting at brackets drops the quotes and the trailing space without knowing their exact
    // form. With no brackets, or only in the wrong order as in "}{", the result is null, which the
    // caller reports as not JSON.
    size_t begin = field.find_first_of("{[");
    size_t end = field.find_last_of("}]");
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return nullptr;
    return jsonParse(field.substr(begin, end - begin + 1));
}

// The search page: a number from 0 to kMaxPage, larger ones clamped; anything that is not a
// whole number, the empty text included, is the first page.
int pageNumber(const std::string &text) {
    // Also bounds the work of search(), which asks the catalogue for 10 * (page + 1) hits, at most
    // 10010.
    constexpr long long kMaxPage = 1000;
    long long page = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, page);
    // On overflow from_chars leaves page untouched, so the sign decides: a huge positive number is
    // the last page, a huge negative one the first. At least one digit was read, so front() has a
    // character.
    if (error == std::errc::result_out_of_range && stop == end)
        return text.front() == '-' ? 0 : static_cast<int>(kMaxPage);
    // stop short of end means trailing characters, as in "2x", which counts as no number at all.
    if (error != std::errc() || stop != end)
        return 0;
    return static_cast<int>(std::clamp(page, 0LL, kMaxPage));
}

} // namespace

void ApiRoutes::feed(const Call &, httplib::Response &response) const {
    Json result = jsonObject();
    Json generated = jsonArray();
    // Feed playlists go out without the full form that playlist replies to edits use: the second
    // argument is false here and true there.
    for (const PlaylistRecord &playlist : m_catalogue.feedPlaylists()) {
        Json entry = jsonObject();
        putString(entry.get(), "type", playlist.generatedType);
        putBool(entry.get(), "ready", true);
        putBool(entry.get(), "notify", false);
        put(entry.get(), "data", m_json.playlist(playlist, false));
        append(generated.get(), std::move(entry));
    }
    put(result.get(), "generatedPlaylists", std::move(generated));
    put(result.get(), "headlines", jsonArray());
    Json days = jsonArray();
    for (const auto &[day, ids] : m_catalogue.feedDays()) {
        Json entry = jsonObject();
        putString(entry.get(), "day", day);
        put(entry.get(), "events", jsonArray());
        Json tracks = jsonArray();
        // An id without a track in the catalogue is left out; the day itself stays, even with an
        // empty list.
        for (int id : ids)
            if (const Track *track = m_catalogue.trackById(id))
                append(tracks.get(), m_json.track(*track));
        put(entry.get(), "tracksToPlay", std::move(tracks));
        append(days.get(), std::move(entry));
    }
    // The first day in the catalogue's order is today. Without any days the member is missing, and
    // front() is not called on an empty list.
    if (!m_catalogue.feedDays().empty())
        putString(result.get(), "today", m_catalogue.feedDays().front().first);
    put(result.get(), "days", std::move(days));
    putBool(result.get(), "canGetMoreEvents", false);
    replyResult(response, std::move(result));
}

void ApiRoutes::userPlaylists(const Call &call, httplib::Response &response) const {
    const int uid = call.intGroup(1);
    Json list = jsonArray();
    // The listener's own playlists live in the changeable state, those of other accounts in the
    // catalogue. An account with none gets an empty list, not a 404.
    if (uid == call.uid) {
        for (const PlaylistRecord &playlist : m_state.playlists())
            append(list.get(), m_json.playlist(playlist, false));
    } else {
        // Another account's public playlists.
        for (const auto *source : {&m_catalogue.feedPlaylists(), &m_catalogue.publicPlaylists()})
            for (const PlaylistRecord &playlist : *source)
                if (playlist.uid == uid)
                    append(list.get(), m_json.playlist(playlist, false));
    }
    replyResult(response, std::move(list));
}

void ApiRoutes::playlist(const Call &call, httplib::Response &response) const {
    const int uid = call.intGroup(1), kind = call.intGroup(2);
    // The two sources stay apart: when the own account lacks this kind, the catalogue is not tried
    // and control falls through to the 404 below.
    if (uid == call.uid) {
        if (auto own = m_state.playlist(kind))
            return replyPrintedResult(response, *m_playlistReplies.printedResult(*own));
    } else if (const PlaylistRecord *other = m_catalogue.otherPlaylist(uid, kind)) {
        return replyPrintedResult(response, *m_playlistReplies.printedResult(*other));
    }
    replyError(response, 404, "playlist-not-found",
               "no playlist " + call.groups[2] + " of account " + call.groups[1]);
}

void ApiRoutes::createPlaylist(const Call &call, httplib::Response &response) {
    if (!isOwnUid(call, response))
        return;
    const std::string title = call.param("title");
    // An empty title and one made only of spaces both give npos.
    if (title.find_first_not_of(' ') == std::string::npos)
        return replyError(response, 400, "validate", "a playlist needs a title");
    // The default holds only when the parameter is absent; one sent empty is refused by the check
    // below.
    std::string visibility = call.hasParam("visibility") ? call.param("visibility") : "public";
    if (visibility != "public" && visibility != "private")
        return replyError(response, 400, "validate", "visibility is public or private");
    replyResult(response, m_json.playlist(m_state.createPlaylist(title, visibility), true));
}

void ApiRoutes::deletePlaylist(const Call &call, httplib::Response &response) {
    if (!isOwnUid(call, response))
        return;
    // The state's own answer decides on the 404, with no lookup beforehand, so there is no gap
    // between looking and deleting.
    if (!m_state.deletePlaylist(call.intGroup(2)))
        return replyError(response, 404, "playlist-not-found", "no playlist " + call.groups[2]);
    replyResult(response, Json(cJSON_CreateString("ok")));
}

void ApiRoutes::changePlaylist(const Call &call, httplib::Response &response) {
    if (!isOwnUid(call, response))
        return;
    const int kind = call.intGroup(2);
    // Checked first so that an unknown playlist is a 404 whatever the diff holds. editTracks()
    // reports it again below, since the playlist can be deleted while the diff is being read.
    if (!m_state.playlist(kind))
        return replyError(response, 404, "playlist-not-found", "no playlist " + call.groups[2]);
    Json document = parseDiff(call.param("diff"));
    if (!document)
        return replyError(response, 400, "validate", "the diff is not JSON");
    // The operations may be wrapped in a "diff" member or stand at the top. diff and the pointers
    // in operations point into document, which must therefore live until the steps are built.
    cJSON *diff = cJSON_GetObjectItemCaseSensitive(document.get(), "diff");
    if (!diff)
        diff = document.get();
    // One operation or a list of them, applied in order; checked before anything changes.
    std::vector<const cJSON *> operations;
    if (cJSON_IsArray(diff)) {
        const cJSON *operation = nullptr;
        cJSON_ArrayForEach(operation, diff) {
            operations.push_back(operation);
        }
    } else {
        operations.push_back(diff);
    }
    // Steps are only collected in this loop, so an error in the third operation returns with the
    // first two not applied.
    std::vector<StateStore::TrackEdit> steps;
    for (const cJSON *operation : operations) {
        const std::string op = stringMember(operation, "op");
        if (op == "insert") {
            // The values go by position: insert or delete, where to insert, the two ends of a
            // deletion, the ids. An insert leaves the two ends at 0, a delete leaves the insert
            // position at 0 and the ids empty.
            StateStore::TrackEdit step{
                true, static_cast<int>(numberMember(operation, "at")), 0, 0, {}};
            const cJSON *entry = nullptr;
            // cJSON's loop does nothing on a null array, so an insert without "tracks" becomes a
            // step with no ids.
            cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(operation, "tracks")) {
                const cJSON *id = cJSON_GetObjectItemCaseSensitive(entry, "id");
                std::vector<int> parsed =
                    cJSON_IsString(id) ? parseTrackIds(id->valuestring) : std::vector<int>{};
                // An id may be a JSON number or a string naming exactly one track: "7" and "7:3"
                // give 7. A string such as "7,8" or any other kind of value gives 0, which is then
                // looked up like the rest.
                int value = parsed.size() == 1 ? parsed[0] : cJSON_IsNumber(id) ? id->valueint : 0;
                if (!m_catalogue.trackById(value))
                    return replyError(response, 400, "validate", "unknown track in the diff");
                step.ids.push_back(value);
            }
            steps.push_back(std::move(step));
        } else if (op == "delete") {
            steps.push_back({false,
                             0,
                             static_cast<int>(numberMember(operation, "from")),
                             static_cast<int>(numberMember(operation, "to")),
                             {}});
        } else {
            return replyError(response, 400, "validate", "unknown diff operation '" + op + "'");
        }
    }
    // All steps as one change: a diff never shows half applied, and another edit cannot come
    // between its steps.
    std::optional<PlaylistRecord> changed = m_state.editTracks(kind, steps);
    // Empty when the playlist vanished after the check at the top.
    if (!changed)
        return replyError(response, 404, "playlist-not-found", "the playlist went away");
    replyResult(response, m_json.playlist(*changed, true));
}

void ApiRoutes::likedTracks(const Call &call, httplib::Response &response) const {
    if (!isOwnUid(call, response))
        return;
    Json library = jsonObject();
    putNumber(library.get(), "uid", call.uid);
    // Read before the likes: if a like is added in between, the client gets an older revision with
    // the newer list and not a new revision with a stale list.
    putNumber(library.get(), "revision", m_state.libraryRevision());
    Json tracks = jsonArray();
    for (const Like &like : m_state.likes()) {
        const Track *track = m_catalogue.trackById(like.trackId);
        // A like can name a track the catalogue does not have; it is skipped in the reply and
        // stays in the state.
        if (!track)
            continue;
        Json entry = jsonObject();
        putString(entry.get(), "id", std::to_string(track->id));
        // track->album is a position in albums(), not an album id, so the id has to be fetched
        // from there. Both ids are sent as strings.
        putString(entry.get(), "albumId", std::to_string(m_catalogue.albums()[track->album].id));
        putString(entry.get(), "timestamp", isoTime(like.timestamp));
        append(tracks.get(), std::move(entry));
    }
    put(library.get(), "tracks", std::move(tracks));
    Json result = jsonObject();
    put(result.get(), "library", std::move(library));
    replyResult(response, std::move(result));
}

void ApiRoutes::changeLikes(const Call &call, httplib::Response &response, bool add) {
    if (!isOwnUid(call, response))
        return;
    std::vector<int> ids = parseTrackIds(call.param("track-ids"));
    // Covers a missing parameter and a malformed one alike, as parseTrackIds() returns nothing for
    // both.
    if (ids.empty())
        return replyError(response, 400, "validate", "track-ids names no track");
    // All ids are checked before the state is called, so one unknown track means that no like
    // changes.
    for (int id : ids)
        if (!m_catalogue.trackById(id))
            return replyError(response, 400, "validate", "unknown track " + std::to_string(id));
    Json result = jsonObject();
    // Both calls return the library's revision, the same number likedTracks() reports.
    putNumber(result.get(), "revision", add ? m_state.addLikes(ids) : m_state.removeLikes(ids));
    replyResult(response, std::move(result));
}

void ApiRoutes::tracks(const Call &call, httplib::Response &response) const {
    Json list = jsonArray();
    // Ids out of range (or not numbers) name no track, rather than wrap around to one.
    for (int id : parseTrackIds(call.groups[1]))
        if (const Track *track = m_catalogue.trackById(id))
            append(list.get(), m_json.track(*track));
    // Unknown ids are skipped, so the list can be shorter than the request; it is an error only
    // when nothing was found.
    if (cJSON_GetArraySize(list.get()) == 0)
        return replyError(response, 404, "not-found", "no track " + call.groups[1]);
    replyResult(response, std::move(list));
}

void ApiRoutes::downloadInfo(const Call &call, httplib::Response &response) const {
    const Track *track = m_catalogue.trackById(call.intGroup(1));
    if (!track)
        return replyError(response, 404, "not-found", "no track " + call.groups[1]);
    replyResult(response, m_storage.downloadInfo(*track));
}

void ApiRoutes::lyrics(const Call &call, httplib::Response &response) const {
    const Track *track = m_catalogue.trackById(call.intGroup(1));
    if (!track)
        return replyError(response, 404, "not-found", "no track " + call.groups[1]);
    // Ids divisible by 3 have lyrics unless they are episodes: track 4 has none, track 9 plain
    // text, track 12 plain and timed.
    if (track->isEpisode || track->id % 3 != 0)
        return replyError(response, 404, "no-lyrics", "the track has no lyrics");
    Json result = jsonObject();
    putNumber(result.get(), "id", track->id);
    std::string text = track->title + "\n" + track->title + "\n\n" +
                       m_catalogue.artists()[track->artist].name + "\n";
    putString(result.get(), "lyrics", text);
    putString(result.get(), "fullLyrics", text);
    // Every other track with lyrics has them timed: eight lines spread over the track.
    if (track->id % 6 == 0) {
        std::string timed;
        constexpr int kLines = 8;
        // A track of 180000 ms gets a line every 22500 ms. Below two seconds the step stays at 250
        // ms, so that the lines keep distinct, rising times even for a duration of 0.
        const int stepMs = std::max(250, track->durationMs / kLines);
        for (int i = 0; i < kLines; ++i) {
            const int atMs = i * stepMs;
            char tag[32];
            // Minutes, seconds and hundredths: the line at 67500 ms is tagged [01:07.50].
            std::snprintf(tag, sizeof tag, "[%02d:%02d.%02d] ", atMs / 60000, atMs / 1000 % 60,
                          atMs % 1000 / 10);
            // The escapes are a dash in UTF-8. The space after them matters: a hex digit there
            // would be read as part of the last escape. The number tells apart lines that
            // otherwise repeat the title.
            timed += tag + track->title + " \xe2\x80\x94 " + std::to_string(i + 1) + "\n";
        }
        putString(result.get(), "syncedLyrics", timed);
    }
    putBool(result.get(), "hasRights", true);
    putBool(result.get(), "showTranslation", false);
    replyResult(response, std::move(result));
}

void ApiRoutes::albumWithTracks(const Call &call, httplib::Response &response) const {
    const Album *album = m_catalogue.albumById(call.intGroup(1));
    if (!album)
        return replyError(response, 404, "not-found", "no album " + call.groups[1]);
    Json result = m_json.album(*album);
    Json volume = jsonArray();
    // album->tracks holds positions in tracks(), not track ids, so trackById() would be the wrong
    // lookup here.
    for (size_t index : album->tracks)
        append(volume.get(), m_json.track(m_catalogue.tracks()[index]));
    // The reply needs a list of volumes, each a list of tracks; all of the album's tracks go into
    // one volume.
    Json volumes = jsonArray();
    append(volumes.get(), std::move(volume));
    put(result.get(), "volumes", std::move(volumes));
    replyResult(response, std::move(result));
}

void ApiRoutes::radio(const Call &, httplib::Response &response) {
    // Taken once, so the batch chosen and the batchId sent belong to the same call. Counting is
    // also why this handler is not const.
    const uint64_t call = m_radioCalls++;
    // One copy for the whole batch, so every "liked" flag reflects the same moment.
    std::vector<Like> likes = m_state.likes();
    Json sequence = jsonArray();
    for (int id : m_catalogue.radioBatch(call, 5)) {
        // radioBatch() is relied on to name catalogue tracks, so there is no skipping as in
        // feed().
        const Track *track = m_catalogue.trackById(id);
        Json entry = jsonObject();
        putString(entry.get(), "type", "track");
        put(entry.get(), "track", m_json.track(*track));
        bool liked = std::any_of(likes.begin(), likes.end(),
                                 [id](const Like &like) { return like.trackId == id; });
        putBool(entry.get(), "liked", liked);
        append(sequence.get(), std::move(entry));
    }
    Json result = jsonObject();
    Json station = jsonObject();
    putString(station.get(), "type", "user");
    putString(station.get(), "tag", "onyourwave");
    put(result.get(), "id", std::move(station));
    put(result.get(), "sequence", std::move(sequence));
    putString(result.get(), "batchId", "batch-" + std::to_string(call));
    putBool(result.get(), "pumpkin", false);
    replyResult(response, std::move(result));
}

void ApiRoutes::accountStatus(const Call &call, httplib::Response &response) const {
    Json account = jsonObject();
    putNumber(account.get(), "uid", call.uid);
    // The login is the one in use, with any command line override applied; apart from the uid and
    // the time, the rest of the reply is fixed.
    putString(account.get(), "login", m_accounts.credentials().login);
    putString(account.get(), "displayName", "Слушатель");
    putString(account.get(), "fullName", "Демо Слушатель");
    putNumber(account.get(), "region", 225);
    putBool(account.get(), "serviceAvailable", true);
    putString(account.get(), "now", isoTime(nowUnix()));
    Json plus = jsonObject();
    putBool(plus.get(), "hasPlus", true);
    Json result = jsonObject();
    put(result.get(), "account", std::move(account));
    put(result.get(), "plus", std::move(plus));
    replyResult(response, std::move(result));
}

void ApiRoutes::search(const Call &call, httplib::Response &response) const {
    constexpr size_t kPerPage = 10;
    const std::string text = call.param("text");
    const int page = pageNumber(call.param("page"));
    // Asks for every hit up to the end of the wanted page and drops the earlier ones afterwards:
    // page 2 asks for 30 and skips 20.
    const SearchHits hits = m_catalogue.search(text, kPerPage * static_cast<size_t>(page + 1));
    const size_t skip = kPerPage * static_cast<size_t>(page);

    Json result = jsonObject();
    putString(result.get(), "text", text);
    putBool(result.get(), "misspellCorrected", false);
    putBool(result.get(), "nocorrect", call.param("nocorrect") == "true");
    // Generic because the hits differ in kind: positions for tracks and albums, pointers for
    // playlists. total is passed on its own, since items is cut off at the requested page.
    auto section = [&](const char *name, size_t total, auto &&items, auto &&render) {
        Json object = jsonObject();
        putNumber(object.get(), "total", static_cast<double>(total));
        putNumber(object.get(), "perPage", kPerPage);
        putNumber(object.get(), "order", 0);
        Json results = jsonArray();
        // When there are fewer hits than skip, the loop does not run and the section still goes
        // out, with its total and empty results.
        for (size_t i = skip; i < items.size(); ++i)
            append(results.get(), render(items[i]));
        put(object.get(), "results", std::move(results));
        put(result.get(), name, std::move(object));
    };
    // Podcasts are held among the albums and episodes among the tracks, so these two renderers
    // serve four of the five sections.
    auto renderTrack = [this](size_t index) { return m_json.track(m_catalogue.tracks()[index]); };
    auto renderAlbum = [this](size_t index) { return m_json.album(m_catalogue.albums()[index]); };
    auto renderPlaylist = [this](const PlaylistRecord *playlist) {
        return m_json.playlist(*playlist, false);
    };

    // The best match is the first hit of the first section that has one.
    Json best;
    std::string bestType;
    // Later pages leave best null, and the member is then missing from the reply.
    if (page == 0) {
        if (!hits.tracks.empty()) {
            best = renderTrack(hits.tracks.front());
            bestType = "track";
        } else if (!hits.albums.empty()) {
            best = renderAlbum(hits.albums.front());
            bestType = "album";
        } else if (!hits.podcasts.empty()) {
            best = renderAlbum(hits.podcasts.front());
            bestType = "podcast";
        } else if (!hits.episodes.empty()) {
            best = renderTrack(hits.episodes.front());
            bestType = "podcast_episode";
        } else if (!hits.playlists.empty()) {
            best = renderPlaylist(hits.playlists.front());
            bestType = "playlist";
        }
    }
    // The best hit was rendered separately, so moving it in here does not take it out of its own
    // section, which renders it again.
    if (best) {
        Json object = jsonObject();
        putString(object.get(), "type", bestType);
        putString(object.get(), "text", text);
        put(object.get(), "result", std::move(best));
        put(result.get(), "best", std::move(object));
    }
    section("tracks", hits.trackTotal, hits.tracks, renderTrack);
    section("albums", hits.albumTotal, hits.albums, renderAlbum);
    section("podcasts", hits.podcastTotal, hits.podcasts, renderAlbum);
    section("podcast_episodes", hits.episodeTotal, hits.episodes, renderTrack);
    section("playlists", hits.playlistTotal, hits.playlists, renderPlaylist);
    replyResult(response, std::move(result));
}

void ApiRoutes::playAudio(const Call &call, httplib::Response &response) {
    for (const char *required : {"track-id", "play-id"})
        if (call.param(required).empty())
            return replyError(response, 400, "validate",
                              std::string("a play report needs ") + required);
    // A client sends a report again when it never heard back (a reply cut short, a time-out):
    // a play id counts once, and a repeat is answered as the first was. Looking and adding are
    // one step, or two repeats at once could both count.
    static std::mutex countingByPlayId;
    // One lock for the process, as it is static, and held until the method returns, so addReport()
    // below still runs under it.
    std::lock_guard lock(countingByPlayId);
    const std::string playId = call.param("play-id");
    // The kept reports are the only record of counted play ids, so a repeat is recognised for as
    // long as its first report is kept. kept and sent point into this tree.
    Json reports = m_state.reportsJson();
    const cJSON *kept = nullptr;
    cJSON_ArrayForEach(kept, reports.get()) {
        const cJSON *sent = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(kept, "fields"), "play-id");
        // A report without a "play-id" gives null here, which cJSON_IsString() answers with false,
        // so valuestring is read only when there is one.
        if (cJSON_IsString(sent) && playId == sent->valuestring)
            return replyResult(response, Json(cJSON_CreateString("ok")));
    }
    PlayReport report;
    report.receivedUnix = nowUnix();
    // Every parameter is stored, not just the two required. The params may hold a name more than
    // once; the last value then replaces the earlier ones.
    for (const auto &[name, value] : call.request.params)
        report.fields[name] = value;
    m_state.addReport(std::move(report));
    replyResult(response, Json(cJSON_CreateString("ok")));
}

void ApiRoutes::addRoutes(Router &router) {
    using Member = void (ApiRoutes::*)(const Call &, httplib::Response &);
    // The handlers run later through the captured this, so this object must outlive the router's
    // use of the routes.
    auto route = [&](const char *method, const char *pattern, Member member) {
        router.add(method, pattern, Access::Token,
                   [this, member](const Call &call, httplib::Response &response) {
                       (this->*member)(call, response);
                   });
    };
    // A pointer to a const method does not convert to Member, so the const handlers need a helper
    // of their own.
    auto constRoute = [&](const char *method, const char *pattern,
                          void (ApiRoutes::*member)(const Call &, httplib::Response &) const) {
        router.add(method, pattern, Access::Token,
                   [this, member](const Call &call, httplib::Response &response) {
                       (this->*member)(call, response);
                   });
    };
    // The parentheses make the account group 1, which isOwnUid() and the handlers count on; a
    // playlist's kind, where there is one, is group 2.
    constexpr const char *uid = "(-?[0-9]+)";
    const std::string users = std::string("/users/") + uid;
    constRoute("GET", "/feed", &ApiRoutes::feed);
    // The joined string is a temporary that lives until this statement ends, long enough for the
    // helper's call to router.add().
    constRoute("GET", (users + "/playlists/list").c_str(), &ApiRoutes::userPlaylists);
    route("POST", (users + "/playlists/create").c_str(), &ApiRoutes::createPlaylist);
    constRoute("GET", (users + "/playlists/(-?[0-9]+)").c_str(), &ApiRoutes::playlist);
    route("POST", (users + "/playlists/(-?[0-9]+)/delete").c_str(), &ApiRoutes::deletePlaylist);
    route("POST", (users + "/playlists/(-?[0-9]+)/change-relative").c_str(),
          &ApiRoutes::changePlaylist);
    constRoute("GET", (users + "/likes/tracks").c_str(), &ApiRoutes::likedTracks);
    // changeLikes() takes a third argument and so does not fit Member; the lambdas supply it, true
    // to add and false to remove.
    router.add("POST", users + "/likes/tracks/add-multiple", Access::Token,
               [this](const Call &call, httplib::Response &response) {
                   changeLikes(call, response, true);
               });
    router.add("POST", users + "/likes/tracks/remove", Access::Token,
               [this](const Call &call, httplib::Response &response) {
                   changeLikes(call, response, false);
               });
    constRoute("GET", "/tracks/([0-9]+)/download-info", &ApiRoutes::downloadInfo);
    constRoute("GET", "/tracks/([0-9]+)/lyrics", &ApiRoutes::lyrics);
    // Only digits and commas match, so the "1:10" form with an album id, accepted in likes and
    // diffs, does not reach this handler.
    constRoute("GET", "/tracks/([0-9,]+)", &ApiRoutes::tracks);
    constRoute("GET", "/albums/([0-9]+)/with-tracks", &ApiRoutes::albumWithTracks);
    route("GET", "/rotor/station/user:onyourwave/tracks", &ApiRoutes::radio);
    constRoute("GET", "/account/status", &ApiRoutes::accountStatus);
    constRoute("GET", "/search", &ApiRoutes::search);
    route("POST", "/play-audio", &ApiRoutes::playAudio);
}

} // namespace velmor::service
