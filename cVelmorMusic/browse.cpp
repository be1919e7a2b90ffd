// Browse methods: feed, playlist and album tracks, one track, the user's playlists, the personal
// radio, the account id and lyrics. Each runs one request; its parser walks the parsed result and
// hands records to the caller's callback one by one.
#include "cVelmorMusic.h"
#include "parsing.h"

#include <string>

namespace {

// Only for walkers whose context is a method_ctx_t. readUid gets a plain int as its context and
// must not go through this cast.
method_ctx_t *contextOf(void *context) {
    return static_cast<method_ctx_t *>(context);
}

// --- feed -----------------------------------------------------------------------------------

void walkFeed(void *context, const cJSON *result, const char *error) {
    method_ctx_t *ctx = contextOf(context);
    auto callback = reinterpret_cast<feed_cb_t>(ctx->callback);
    // An error is the only delivery of its call: the walk returns before it looks at result.
    if (error) {
        cvm_report_feed(context, error);
        return;
    }
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cvm_array_member(result, "generatedPlaylists")) {
        const cJSON *data = cJSON_GetObjectItem(item, "data");
        // A playlist entry without "data", or one that gives no record, is skipped and the walk
        // goes on with the next.
        if (!data)
            continue;
        playlist_t *playlist = c_velmor_music_playlist_new_from_json(const_cast<cJSON *>(data));
        if (!playlist)
            continue;
        cvm_rewrite_cover(&playlist->ogImage, ctx->cover_size);
        // The record has one owner at each point. Without a callback it is freed here; with one it
        // belongs to the receiver, even when the answer is non-zero, so the early return must not
        // free it.
        if (!callback)
            c_velmor_music_playlist_free(playlist);
        else if (callback(ctx->user_data, playlist, nullptr, nullptr))
            return;
    }
    // Reached only if no playlist callback asked to stop. With two playlists, a non-zero answer to
    // the second means that no track is delivered at all.
    const cJSON *day = nullptr;
    cJSON_ArrayForEach(day, cvm_array_member(result, "days")) {
        const cJSON *element = nullptr;
        cJSON_ArrayForEach(element, cvm_array_member(day, "tracksToPlay")) {
            // The element is itself the track here, whereas walkTrackEntries looks for it under a
            // "track" member.
            track_t *track = cvm_track_with_covers(element, ctx->cover_size);
            if (!track)
                continue;
            if (!callback)
                c_velmor_music_track_free(track);
            else if (callback(ctx->user_data, nullptr, track, nullptr))
                return;
        }
    }
}

// --- tracks of a playlist, the personal radio, an album, one track ---------------------------

// Every element of the member `list` that has a "track" member gives a track; a non-zero
// callback result ends the walk.
void walkTrackEntries(void *context, const cJSON *result, const char *list) {
    method_ctx_t *ctx = contextOf(context);
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, cvm_array_member(result, list)) {
        const cJSON *json = cJSON_GetObjectItem(entry, "track");
        if (!json)
            continue;
        if (track_t *track = cvm_track_with_covers(json, ctx->cover_size))
            if (cvm_deliver_track(ctx, track))
                return;
    }
}

} // namespace

// Stands outside the unnamed namespace, so it has external linkage. On an error it reports once
// and walks nothing.
void cvm_walk_playlist_tracks(void *context, const cJSON *result, const char *error) {
    if (error)
        return cvm_report_track(context, error);
    walkTrackEntries(context, result, "tracks");
}

namespace {

// Takes the same path as the playlist walk; only the list's name differs, "sequence" in place of
// "tracks".
void walkRadio(void *context, const cJSON *result, const char *error) {
    if (error)
        return cvm_report_track(context, error);
    walkTrackEntries(context, result, "sequence");
}

// Flattens an array of arrays: volumes [[a, b], [c]] give a, b, c in that order. The inner
// elements are the tracks themselves, with no "track" wrapper.
void walkAlbumTracks(void *context, const cJSON *result, const char *error) {
    if (error)
        return cvm_report_track(context, error);
    method_ctx_t *ctx = contextOf(context);
    const cJSON *volume = nullptr;
    cJSON_ArrayForEach(volume, cvm_array_member(result, "volumes")) {
        // cJSON_ArrayForEach walks an object's members just as it walks an array's elements, so
        // without this check the fields of an object would be taken for tracks.
        if (!cJSON_IsArray(volume))
            continue;
        const cJSON *json = nullptr;
        cJSON_ArrayForEach(json, volume) {
            if (track_t *track = cvm_track_with_covers(json, ctx->cover_size))
                cvm_deliver_track(ctx, track); // every track is delivered, whatever the answer
        }
    }
}

void walkUserPlaylists(void *context, const cJSON *result, const char *error) {
    if (error)
        return cvm_report_playlist(context, error);
    method_ctx_t *ctx = contextOf(context);
    // Here the result itself is the list, not a member of it. The check keeps an object's fields
    // from being read as playlists; any other shape ends without a callback.
    if (!cJSON_IsArray(result))
        return;
    const cJSON *json = nullptr;
    cJSON_ArrayForEach(json, result) {
        playlist_t *playlist = c_velmor_music_playlist_new_from_json(const_cast<cJSON *>(json));
        if (!playlist)
            continue;
        // A fixed size, so ctx->cover_size has no effect on these covers.
        cvm_rewrite_cover(&playlist->ogImage, "orig");
        if (cvm_deliver_playlist(ctx, playlist))
            return;
    }
}

// Writes the id only when the whole chain is present. On any failure the caller's int keeps the
// value it had, which is how c_velmor_music_get_uid comes to return its starting 0.
void readUid(void *context, const cJSON *result, const char *error) {
    if (error || !result)
        return;
    const cJSON *account = cJSON_GetObjectItem(result, "account");
    // cJSON_GetObjectItem gives null for a null object, so account can be tested after this
    // lookup.
    const cJSON *uid = cJSON_GetObjectItem(account, "uid");
    if (account && uid)
        *static_cast<int *>(context) = cvm_int_view(uid);
}

// Works on the reply's text, not on a parsed tree. An error wins over a result, which is then
// passed as null; with neither, the callback is not called. Its return value is ignored, since
// there is nothing further to stop.
void deliverLyrics(void *context, const char *result, const char *error) {
    method_ctx_t *ctx = contextOf(context);
    if (auto callback = reinterpret_cast<address_cb_t>(ctx->callback)) {
        if (error || result)
            callback(ctx->user_data, error ? nullptr : result, error);
    }
}

// format must hold exactly one %s. The id goes in unescaped, so callers run cvm_is_safe_id first:
// "tracks/%s" with "42" gives "tracks/42".
std::string idPath(const char *format, const char *id) {
    return cvm_format(format, id);
}

} // namespace

// The track-by-id walker is shared with the liked-tracks method.
void cvm_walk_track_by_id(void *context, const cJSON *result, const char *error) {
    if (error)
        return cvm_report_track(context, error);
    if (!cJSON_IsArray(result))
        return;
    // Only the first element is used, however many the array holds. An empty array gives null
    // here, so the method ends with no delivery.
    const cJSON *first = cJSON_GetArrayItem(result, 0);
    if (!first)
        return;
    method_ctx_t *ctx = contextOf(context);
    if (track_t *track = cvm_track_with_covers(first, ctx->cover_size))
        cvm_deliver_track(ctx, track);
}

// The public parsers run cvm_parse_result_text, which lets no exception out (nor the document).
extern "C" void c_velmor_music_get_feed_cb(void *context, const char *result, const char *error) {
    cvm_parse_result_text(context, result, error, walkFeed, cvm_report_feed);
}
extern "C" void c_velmor_music_get_playlist_tracks_cb(void *context, const char *result,
                                                      const char *error) {
    cvm_parse_result_text(context, result, error, cvm_walk_playlist_tracks, cvm_report_track);
}
extern "C" void c_velmor_music_get_track_by_id_cb(void *context, const char *result,
                                                  const char *error) {
    cvm_parse_result_text(context, result, error, cvm_walk_track_by_id, cvm_report_track);
}
extern "C" void c_velmor_music_get_album_tracks_cb(void *context, const char *result,
                                                   const char *error) {
    cvm_parse_result_text(context, result, error, walkAlbumTracks, nullptr);
}
extern "C" void c_velmor_music_get_user_playlists_cb(void *context, const char *result,
                                                     const char *error) {
    cvm_parse_result_text(context, result, error, walkUserPlaylists, nullptr);
}
extern "C" void c_velmor_music_get_onyourwave_cb(void *context, const char *result,
                                                 const char *error) {
    cvm_parse_result_text(context, result, error, walkRadio, cvm_report_track);
}
// The context is written as an int, so a method_ctx_t passed here would have its first bytes
// overwritten.
extern "C" void c_velmor_music_get_uid_cb(void *context, const char *result, const char *error) {
    cvm_parse_result_text(context, result, error, readUid, nullptr);
}
extern "C" void c_velmor_music_get_track_lyrics_cb(void *context, const char *result,
                                                   const char *error) {
    // The lyrics are handed on as text with no parsing step, so the exception guard is applied
    // here directly.
    cvm_guarded([&] { deliverLyrics(context, result, error); });
}

extern "C" int c_velmor_music_get_feed(const char *token, const char *cover_size, void *user_data,
                                       feed_cb_t callback) {
    return cvm_guard(-1, [&] {
        // The context lives on this stack frame, which works because the request and its callbacks
        // finish before the method returns. The callback is stored as void *, so the walker must
        // cast it back to exactly feed_cb_t.
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), cover_size, nullptr,
                         nullptr};
        return cvm_run_method_json("GET", token, nullptr, &ctx, walkFeed, "/feed", {});
    });
}

extern "C" int c_velmor_music_get_playlist_tracks(const char *token, const char *cover_size,
                                                  int uid, int kind, void *user_data,
                                                  track_cb_t callback) {
    return cvm_guard(-1, [&] {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), cover_size, nullptr,
                         nullptr};
        // The ids are cast to long to match %ld: uid 7 and kind 3 give "users/7/playlists/3".
        // Building the string may throw, so it happens inside the guard.
        std::string path =
            cvm_format("users/%ld/playlists/%ld", static_cast<long>(uid), static_cast<long>(kind));
        return cvm_run_method_json("GET", token, nullptr, &ctx, cvm_walk_playlist_tracks,
                                   path.c_str(), {});
    });
}

extern "C" int c_velmor_music_get_track_by_id(const char *token, const char *cover_size,
                                              const char *track_id, void *user_data,
                                              track_cb_t callback) {
    return cvm_guard(-1, [&] {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), cover_size, token, nullptr};
        // Must come before the path is built, because the id goes into it unchanged. A refusal
        // reaches the caller through the same callback as a failed request.
        if (!cvm_is_safe_id(track_id, false)) {
            // The temporary error text lives until the end of this statement, so it outlasts the
            // callback but not the method; a receiver that wants it later must copy it.
            cvm_report_track(&ctx, cvm_unsafe_id_error("track id", track_id).c_str());
            return -1;
        }
        std::string path = idPath("tracks/%s", track_id);
        return cvm_run_method_json("GET", token, nullptr, &ctx, cvm_walk_track_by_id, path.c_str(),
                                   {});
    });
}

extern "C" int c_velmor_music_get_album_tracks(const char *token, const char *cover_size,
                                               int album_id, void *user_data, track_cb_t callback) {
    return cvm_guard(-1, [&] {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), cover_size, nullptr,
                         nullptr};
        // An int can print only digits and a minus sign, so this path needs no id check, unlike
        // the methods that take a text id.
        std::string path = cvm_format("albums/%ld/with-tracks", static_cast<long>(album_id));
        return cvm_run_method_json("GET", token, nullptr, &ctx, walkAlbumTracks, path.c_str(), {});
    });
}

extern "C" int c_velmor_music_get_user_playlists(const char *token, const char *cover_size, int uid,
                                                 void *user_data, playlist_cb_t callback) {
    return cvm_guard(-1, [&] {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), cover_size, nullptr,
                         nullptr};
        // The path ends in the word "list" where a single playlist has its kind: uid 7 gives
        // "users/7/playlists/list".
        std::string path = cvm_format("users/%ld/playlists/list", static_cast<long>(uid));
        return cvm_run_method_json("GET", token, nullptr, &ctx, walkUserPlaylists, path.c_str(),
                                   {});
    });
}

extern "C" int c_velmor_music_get_onyourwave(const char *token, const char *cover_size,
                                             void *user_data, track_cb_t callback) {
    return cvm_guard(-1, [&] {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), cover_size, token, nullptr};
        // The path is a finished literal with its query included. Keep it out of cvm_format, which
        // would take the %3A, an escaped colon, for a conversion.
        return cvm_run_method_json("GET", token, nullptr, &ctx, walkRadio,
                                   "rotor/station/user%3Aonyourwave/tracks?settings2=true", {});
    });
}

extern "C" int c_velmor_music_get_uid(const char *token) {
    // Must start at 0: the request's return value is dropped, so this is the caller's only sign of
    // failure.
    int uid = 0;
    cvm_run_method_json("GET", token, nullptr, &uid, readUid, "account/status", {});
    return uid;
}

extern "C" int c_velmor_music_get_track_lyrics(const char *token, const char *track_id,
                                               void *user_data, address_cb_t callback) {
    return cvm_guard(-1, [&] {
        // Lyrics carry no covers, so cover_size stays null.
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), nullptr, token, nullptr};
        if (!cvm_is_safe_id(track_id, false)) {
            // Calls the delivery helper directly, so a refused id looks to the caller like any
            // other error: null text, then the message.
            deliverLyrics(&ctx, nullptr, cvm_unsafe_id_error("track id", track_id).c_str());
            return -1;
        }
        std::string path = idPath("tracks/%s/lyrics", track_id);
        // Uses the text-level method rather than cvm_run_method_json because the callback wants
        // the printed result. The closing nullptr ends the variable arguments; without it the
        // callee would read past them.
        return c_velmor_music_run_method("GET", token, nullptr, &ctx,
                                         c_velmor_music_get_track_lyrics_cb, path.c_str(),
                                         "timeStamp=10", "sign=0", nullptr);
    });
}
