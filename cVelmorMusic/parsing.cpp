/*
 * Carries a reply from its text to the caller's callback. The text is parsed into a JSON tree that
 * is lent to a parser function; records made from it get their cover addresses completed and are
 * then delivered, while errors go out through the report function matching the callback's type.
 * The callback travels untyped in the method context, so each function here must be paired with a
 * context made for that same callback type. Ids are checked here too, before they enter a request.
 */
#include "parsing.h"

#include "alloc.h"
#include "errors.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

bool cvm_rewrite_cover(char **text, const char *size) {
    if (!*text)
        return true;
    // Built in a block of the library's allocator rather than a std::string: a record is in
    // hand here, and an exception would leave it to nobody.
    const char *slash = std::strrchr(*text, '/');
    const int kept = slash ? static_cast<int>(slash - *text) : 0;
    const char *segment = size ? size : "orig";
    const size_t length =
        std::strlen("https://") + static_cast<size_t>(kept) + 1 + std::strlen(segment);
    char *copy = static_cast<char *>(cvm_malloc(length + 1));
    if (copy)
        std::snprintf(copy, length + 1, "https://%.*s/%s", kept, *text, segment);
    else
        cvm_report_alloc_failure("malloc");
    // Without its scheme the old text is no address at all: better none than that.
    cvm_free(*text);
    *text = copy;
    return copy != nullptr;
}

bool cvm_is_safe_id(const char *id, bool list) {
    // "." and ".." consist of allowed characters, but as a path segment they would change which
    // path is requested. Longer ids with dots, such as "a..b", pass.
    if (!id || !*id || std::strcmp(id, ".") == 0 || std::strcmp(id, "..") == 0)
        return false;
    for (const char *c = id; *c; ++c) {
        bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                     (*c >= '0' && *c <= '9') || *c == '_' || *c == '-' || *c == '.' || *c == ':' ||
                     (list && *c == ',');
        if (!plain)
            return false;
    }
    return true;
}

std::string cvm_unsafe_id_error(const char *what, const char *id) {
    // The null case needs its own text, because appending a null pointer to a std::string is
    // undefined.
    return std::string("refusing to send ") + what + " \"" + (id ? id : "(null)") +
           "\": only letters, digits, '_', '-', '.' and ':' may appear in it";
}

// Null for a missing member or one of another type, which cJSON_ArrayForEach walks as an empty
// list, so callers can loop over the result unchecked.
const cJSON *cvm_array_member(const cJSON *object, const char *name) {
    const cJSON *member = cJSON_GetObjectItem(object, name);
    return cJSON_IsArray(member) ? member : nullptr;
}

// An error takes precedence over a result and reaches the parser with a null tree, so every parser
// must test error first. With neither error nor result nothing is called.
void cvm_parse_result_text(void *context, const char *result, const char *error,
                           json_reply_cb_t parser,
                           void (*reportParseFailure)(void *context, const char *text)) noexcept {
    cvm_guarded([&] {
        if (error) {
            parser(context, nullptr, error);
            return;
        }
        if (!result)
            return;
        // The tree is freed when the parser returns or throws; a parser must copy whatever it
        // wants to keep.
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(cJSON_Parse(result), cJSON_Delete);
        if (!json) {
            if (reportParseFailure)
                reportParseFailure(
                    context, ("can't parse json from string: " + cvm_quoted_reply(result)).c_str());
            return;
        }
        parser(context, json.get(), nullptr);
    });
}

static method_ctx_t *asContext(void *context) {
    return static_cast<method_ctx_t *>(context);
}

// Here and in the report functions below, the record arguments are null, the callback's return
// value is ignored, and without a callback the error is dropped. The cast must name the type the
// callback really has, as a call through another type is undefined.
void cvm_report_feed(void *context, const char *error) {
    if (auto callback = reinterpret_cast<feed_cb_t>(asContext(context)->callback))
        callback(asContext(context)->user_data, nullptr, nullptr, error);
}
void cvm_report_track(void *context, const char *error) {
    if (auto callback = reinterpret_cast<track_cb_t>(asContext(context)->callback))
        callback(asContext(context)->user_data, nullptr, error);
}
void cvm_report_playlist(void *context, const char *error) {
    if (auto callback = reinterpret_cast<playlist_cb_t>(asContext(context)->callback))
        callback(asContext(context)->user_data, nullptr, error);
}
void cvm_report_search(void *context, const char *error) {
    if (auto callback = reinterpret_cast<search_cb_t>(asContext(context)->callback))
        callback(asContext(context)->user_data, nullptr, nullptr, nullptr, error);
}
void cvm_report_address(void *context, const char *error) {
    if (auto callback = reinterpret_cast<address_cb_t>(asContext(context)->callback))
        callback(asContext(context)->user_data, nullptr, error);
}
void cvm_report_status(void *context, const char *error) {
    if (auto callback = reinterpret_cast<status_cb_t>(asContext(context)->callback))
        callback(asContext(context)->user_data, error);
}

// Ownership of the track passes to the callback, whose return value is handed back. Without a
// callback the track is freed here, so the caller must not touch it afterwards either way.
int cvm_deliver_track(method_ctx_t *context, track_t *track) {
    if (auto callback = reinterpret_cast<track_cb_t>(context->callback))
        return callback(context->user_data, track, nullptr);
    c_velmor_music_track_free(track);
    return 0;
}

int cvm_deliver_playlist(method_ctx_t *context, playlist_t *playlist) {
    if (auto callback = reinterpret_cast<playlist_cb_t>(context->callback))
        return callback(context->user_data, playlist, nullptr);
    c_velmor_music_playlist_free(playlist);
    return 0;
}

// Null when no track could be made; otherwise the caller owns it. A cover whose rewrite fails is
// left null without losing the track.
track_t *cvm_track_with_covers(const cJSON *json, const char *size) {
    track_t *track = c_velmor_music_track_new_from_json(const_cast<cJSON *>(json));
    if (track) {
        cvm_rewrite_cover(&track->coverUri, size);
        cvm_rewrite_cover(&track->ogImage, size);
    }
    return track;
}
