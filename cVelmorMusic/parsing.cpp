#include "parsing.h"

#include "alloc.h"

#include <cmath>
#include <cstring>

bool cvm_rewrite_cover(char **text, const char *size) {
    if (!*text)
        return true;
    const char *slash = std::strrchr(*text, '/');
    std::string cut = slash ? std::string(*text, static_cast<size_t>(slash - *text)) : std::string();
    std::string address = "https://" + cut + "/" + (size ? size : "orig");
    char *copy = cvm_strdup(address.c_str());
    // Without its scheme the old text is no address at all: better none than that.
    cvm_free(*text);
    *text = copy;
    return copy != nullptr;
}

bool cvm_is_safe_id(const char *id, bool list) {
    if (!id || !*id || std::strcmp(id, ".") == 0 || std::strcmp(id, "..") == 0)
        return false;
    for (const char *c = id; *c; ++c) {
        bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                     *c == '_' || *c == '-' || *c == '.' || *c == ':' || (list && *c == ',');
        if (!plain)
            return false;
    }
    return true;
}

std::string cvm_unsafe_id_error(const char *what, const char *id) {
    return std::string("refusing to send ") + what + " \"" + (id ? id : "(null)") +
           "\": only letters, digits, '_', '-', '.' and ':' may appear in it";
}

const cJSON *cvm_array_member(const cJSON *object, const char *name) {
    const cJSON *member = cJSON_GetObjectItem(object, name);
    return cJSON_IsArray(member) ? member : nullptr;
}

void cvm_parse_result_text(void *context, const char *result, const char *error, json_reply_cb_t parser,
                           void (*reportParseFailure)(void *context, const char *text)) {
    if (error) {
        parser(context, nullptr, error);
        return;
    }
    if (!result)
        return;
    cJSON *json = cJSON_Parse(result);
    if (!json) {
        if (reportParseFailure)
            reportParseFailure(context, cvm_format("can't parse json from string: %s", result).c_str());
        return;
    }
    parser(context, json, nullptr);
    cJSON_Delete(json);
}

static method_ctx_t *asContext(void *context) { return static_cast<method_ctx_t *>(context); }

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

track_t *cvm_track_with_covers(const cJSON *json, const char *size) {
    track_t *track = c_velmor_music_track_new_from_json(const_cast<cJSON *>(json));
    if (track) {
        cvm_rewrite_cover(&track->coverUri, size);
        cvm_rewrite_cover(&track->ogImage, size);
    }
    return track;
}
