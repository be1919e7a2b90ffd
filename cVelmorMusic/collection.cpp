// Collection edits: like and unlike tracks, delete and create playlists, add tracks to a playlist.
#include "alloc.h"
#include "cVelmorMusic.h"
#include "cVelmorTransfer.h"
#include "parsing.h"

#include <memory>
#include <string>

namespace {

// Reply handler for requests whose answer holds nothing to hand on. A success makes no callback at
// all, so the caller learns of it from the returned number alone.
void passErrors(void *context, const cJSON *, const char *error) {
    if (error)
        cvm_report_status(context, error);
}

// Hands the new playlist back through the context's result_slot instead of the callback, which
// hears errors only. A reply that is no object, or a context without a slot, changes nothing.
void storeCreatedPlaylist(void *context, const cJSON *result, const char *error) {
    auto *ctx = static_cast<method_ctx_t *>(context);
    if (error)
        return cvm_report_status(context, error);
    if (!cJSON_IsObject(result) || !ctx->result_slot)
        return; // anything but an object would make an empty playlist of kind 0
    playlist_t *playlist = c_velmor_music_playlist_new_from_json(const_cast<cJSON *>(result));
    if (!playlist)
        return;
    // The covers are rewritten before the record reaches the slot, so whoever reads the slot finds
    // finished addresses. A cover that cannot be rewritten becomes null, and the playlist is still
    // stored.
    cvm_rewrite_cover(&playlist->ogImage, "orig");
    // The slot owns what it holds, so an earlier playlist is released before the pointer is
    // overwritten. This comes after the new record exists: a failed parse leaves the earlier one
    // in place.
    c_velmor_music_playlist_free(static_cast<playlist_t *>(*ctx->result_slot));
    *ctx->result_slot = playlist;
}

// Escapes text as an address component, or gives false when no escaping handle can be had.
bool escapeText(const std::string &text, std::string &escaped) {
    // Has to come before curl_easy_init(), which would otherwise run curl's global initialisation
    // by itself, and that is not guaranteed to be thread-safe in every build of curl.
    c_velmor_transfer_global_init();
    cvm_curl_handle handle(curl_easy_init());
    if (!handle)
        return false;
    // The escaped text is allocated by curl and must go back through curl_free. For empty text the
    // length is 0, which tells curl to measure the string itself; the result is again empty.
    std::unique_ptr<char, decltype(&curl_free)> result(
        curl_easy_escape(handle.get(), text.c_str(), static_cast<int>(text.size())), curl_free);
    if (!result)
        return false;
    escaped = result.get();
    return true;
}

// Shared by like and unlike, which differ only in pathFormat; that format must hold exactly one
// %ld, for the user id. The context lives on this stack frame, so it is valid only until the
// return.
int postLikes(const char *token, const char *pathFormat, int uid, const char *track_ids,
              void *user_data, status_cb_t callback) {
    method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), nullptr, token, nullptr};
    // The list form of the check admits commas, so "12,34:56" passes while "12&x=1" is refused. A
    // refusal reaches the callback and gives -1 before any request is made.
    if (!cvm_is_safe_id(track_ids, true)) {
        cvm_report_status(&ctx, cvm_unsafe_id_error("track ids", track_ids).c_str());
        return -1;
    }
    std::string path = cvm_format(pathFormat, static_cast<long>(uid));
    // The ids go into the form body unescaped. That relies on the check above, which lets no "&",
    // "=", "%" or space through.
    std::string body = cvm_format("track-ids=%s", track_ids);
    return cvm_run_method_json("POST", token, body.c_str(), &ctx, passErrors, path.c_str(), {});
}

} // namespace

// The two handlers below forward here because all three replies are treated alike: an error goes
// to the status callback, a success is silent. The context must be a method_ctx_t.
extern "C" void c_velmor_music_like_current_cb(void *context, const char *result,
                                               const char *error) {
    (void)result; // the reply carries nothing the caller needs
    cvm_guarded([&] {
        if (error)
            cvm_report_status(context, error);
    });
}
extern "C" void c_velmor_music_remove_playlist_cb(void *context, const char *result,
                                                  const char *error) {
    c_velmor_music_like_current_cb(context, result, error);
}
extern "C" void c_velmor_music_playlist_add_tracks_cb(void *context, const char *result,
                                                      const char *error) {
    c_velmor_music_like_current_cb(context, result, error);
}
extern "C" void c_velmor_music_create_playlist_cb(void *context, const char *result,
                                                  const char *error) {
    // With no parse-failure reporter, a reply that is not JSON is dropped silently and the slot
    // stays as it was.
    cvm_parse_result_text(context, result, error, storeCreatedPlaylist, nullptr);
}

// An exception, such as one for lack of memory, ends as -1 without a callback, since it must not
// cross the C interface. The other entry points below do the same, with null where a pointer is
// returned.
extern "C" int c_velmor_music_set_like_current(const char *token, int uid, const char *track_ids,
                                               void *user_data, status_cb_t callback) {
    try {
        return postLikes(token, "users/%ld/likes/tracks/add-multiple", uid, track_ids, user_data,
                         callback);
    } catch (...) {
        return -1;
    }
}

extern "C" int c_velmor_music_set_unlike_current(const char *token, int uid, const char *track_ids,
                                                 void *user_data, status_cb_t callback) {
    try {
        return postLikes(token, "users/%ld/likes/tracks/remove", uid, track_ids, user_data,
                         callback);
    } catch (...) {
        return -1;
    }
}

extern "C" int c_velmor_music_remove_playlist(const char *token, int uid, int kind, void *user_data,
                                              status_cb_t callback) {
    try {
        // The context carries no token here: passErrors reads only the callback and its user data,
        // and the request gets the token as its own argument.
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), nullptr, nullptr, nullptr};
        std::string path = cvm_format("users/%ld/playlists/%ld/delete", static_cast<long>(uid),
                                      static_cast<long>(kind));
        return cvm_run_method_json("POST", token, nullptr, &ctx, passErrors, path.c_str(), {});
    } catch (...) {
        return -1;
    }
}

// The caller owns the returned playlist. Null covers every failure, and the callback is not told
// of all of them: a title that cannot be escaped, for one, gives null alone.
extern "C" playlist_t *c_velmor_music_create_playlist(const char *token, int uid, const char *title,
                                                      void *user_data, status_cb_t callback) {
    try {
        std::string escaped;
        if (!escapeText(title ? title : "", escaped))
            return nullptr;
        void *created = nullptr;
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), nullptr, token, &created};
        std::string path = cvm_format("users/%ld/playlists/create", static_cast<long>(uid));
        // Escaping keeps the title inside its own field: "Rock & Pop" is sent as
        // title=Rock%20%26%20Pop, where a bare "&" would start another field.
        std::string body = cvm_format("title=%s&visibility=public", escaped.c_str());
        // The returned number is not needed: created is still null unless storeCreatedPlaylist has
        // filled it.
        cvm_run_method_json("POST", token, body.c_str(), &ctx, storeCreatedPlaylist, path.c_str(),
                            {});
        return static_cast<playlist_t *>(created);
    } catch (...) {
        return nullptr;
    }
}

// Both arrays must hold count entries, paired by index. Tracks 10 and 11 with albums 20 and 21
// give the entries {"id":"10", "albumId": "20"}, {"id":"11", "albumId": "21"} in that order; a
// count of 0 or less gives an empty list and reads neither array.
std::string cvm_insertion_document(const int *track_ids, const int *album_ids, int count) {
    std::string document = "{\"diff\":{\"op\":\"insert\",\"at\":0,\"tracks\":[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            document += ", ";
        document += cvm_format("{\"id\":\"%ld\", \"albumId\": \"%ld\"}",
                               static_cast<long>(track_ids[i]), static_cast<long>(album_ids[i]));
    }
    document += "]}}";
    return document;
}

extern "C" int c_velmor_music_playlist_add_tracks(const char *token, int uid, int kind,
                                                  const int *track_ids, const int *album_ids,
                                                  int count, void *user_data,
                                                  status_cb_t callback) {
    try {
        // A missing array turns the call into an insertion of no tracks, which keeps the loop in
        // cvm_insertion_document() from reading through null.
        if (count > 0 && (!track_ids || !album_ids))
            count = 0;
        std::string escaped;
        if (!escapeText(cvm_insertion_document(track_ids, album_ids, count), escaped))
            return -1;
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), nullptr, token, nullptr};
        std::string path = cvm_format("users/%ld/playlists/%ld/change-relative",
                                      static_cast<long>(uid), static_cast<long>(kind));
        std::string body = "diff='\\''" + escaped + "'\\''%20&revision=0";
        return cvm_run_method_json("POST", token, body.c_str(), &ctx, passErrors, path.c_str(), {});
    } catch (...) {
        return -1;
    }
}
