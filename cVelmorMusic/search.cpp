// Full-text search: the best match, then tracks, albums, podcasts, podcast episodes and
// playlists, each hit handed over in the argument slot of its kind.
#include "alloc.h"
#include "cVelmorMusic.h"
#include "cVelmorTransfer.h"
#include "parsing.h"

#include <string>

namespace {

// Chooses both the record type that is built and the argument of search_cb_t that carries it; the
// other record arguments are null.
enum class Slot { Track, Album, Playlist };

struct Section {
    const char *member;
    Slot slot;
    // Written over the record's own type; null leaves that as it was built.
    const char *type;
};

// Sections are delivered in this order. Podcasts travel as albums and episodes as tracks, so the
// type text is what lets the callback tell them apart.
constexpr Section kSections[] = {
    {"tracks", Slot::Track, "track"},       {"albums", Slot::Album, "album"},
    {"podcasts", Slot::Album, "podcast"},   {"podcast_episodes", Slot::Track, "podcast_episode"},
    {"playlists", Slot::Playlist, nullptr},
};

void replaceText(char **field, const char *text) {
    // Copied before the old text is freed, so text may point into *field. If the copy fails, the
    // field ends up null.
    char *copy = cvm_strdup(text);
    cvm_free(*field);
    *field = copy;
}

// Builds the record of one hit and hands it over; returns the callback's answer.
int deliverHit(method_ctx_t *ctx, const cJSON *item, Slot slot, const char *type) {
    auto callback = reinterpret_cast<search_cb_t>(ctx->callback);
    switch (slot) {
    case Slot::Track: {
        // A hit that gives no record is skipped: the 0 returned below lets the walk go on to the
        // next one.
        track_t *track = c_velmor_music_track_new_from_json(const_cast<cJSON *>(item));
        if (!track)
            return 0;
        if (type)
            replaceText(&track->type, type);
        cvm_rewrite_cover(&track->coverUri, ctx->cover_size);
        cvm_rewrite_cover(&track->ogImage, "orig");
        // From the call on, the record belongs to the callback. With no callback nobody would take
        // it, so it is released here.
        if (!callback) {
            c_velmor_music_track_free(track);
            return 0;
        }
        return callback(ctx->user_data, nullptr, nullptr, track, nullptr);
    }
    case Slot::Album: {
        album_t *album = c_velmor_music_album_new_from_json(const_cast<cJSON *>(item));
        if (!album)
            return 0;
        // Needs no null check: both album sections name a type, and the best match uses the track
        // slot.
        replaceText(&album->type, type);
        cvm_rewrite_cover(&album->coverUri, ctx->cover_size);
        cvm_rewrite_cover(&album->ogImage, "orig");
        if (!callback) {
            c_velmor_music_album_free(album);
            return 0;
        }
        return callback(ctx->user_data, nullptr, album, nullptr, nullptr);
    }
    case Slot::Playlist: {
        playlist_t *playlist = c_velmor_music_playlist_new_from_json(const_cast<cJSON *>(item));
        if (!playlist)
            return 0;
        cvm_rewrite_cover(&playlist->ogImage, "orig");
        if (!callback) {
            c_velmor_music_playlist_free(playlist);
            return 0;
        }
        return callback(ctx->user_data, playlist, nullptr, nullptr, nullptr);
    }
    }
    return 0;
}

void walkSearch(void *context, const cJSON *result, const char *error) {
    auto *ctx = static_cast<method_ctx_t *>(context);
    if (error)
        return cvm_report_search(context, error);
    // The best match goes out first and in the track slot whatever its kind, with its "type" text
    // telling which. Its answer is ignored, so a nonzero return here does not stop the sections.
    if (const cJSON *best = cJSON_GetObjectItem(result, "best")) {
        const cJSON *bestType = cJSON_GetObjectItem(best, "type");
        if (const cJSON *item = cJSON_GetObjectItem(best, "result"))
            deliverHit(ctx, item, Slot::Track,
                       cJSON_IsString(bestType) ? bestType->valuestring : nullptr);
    }
    for (const Section &section : kSections) {
        // cJSON_GetObjectItem accepts a null object, so a missing section simply gives null and is
        // skipped by the array test.
        const cJSON *results =
            cJSON_GetObjectItem(cJSON_GetObjectItem(result, section.member), "results");
        if (!cJSON_IsArray(results))
            continue;
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, results) {
            if (deliverHit(ctx, item, section.slot, section.type))
                break; // ends this section only
        }
    }
}

} // namespace

extern "C" void c_velmor_music_search_cb(void *context, const char *result, const char *error) {
    // Uses the same walker as the request does. The null last argument means that unparsable text
    // is dropped without a report.
    cvm_parse_result_text(context, result, error, walkSearch, nullptr);
}

extern "C" int c_velmor_music_search(const char *token, const char *text, const char *cover_size,
                                     void *user_data, search_cb_t callback) {
    c_velmor_transfer_global_init();
    // Used only for escaping; the request makes a handle of its own.
    CURL *handle = curl_easy_init();
    if (!handle)
        return -1;
    // Length 0 tells curl to measure the text itself. "a b&c" becomes "a%20b%26c", so it cannot
    // break up the query.
    char *escaped = curl_easy_escape(handle, text ? text : "", 0);
    if (!escaped) {
        curl_easy_cleanup(handle);
        return -1;
    }
    // Remains -1 if an exception ends the block before the request has returned.
    int status = -1;
    try {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), cover_size, token, nullptr};
        // Must outlive the request, because the query list holds only a pointer to its text.
        std::string piece = cvm_format("text=%s", escaped);
        status = cvm_run_method_json("GET", token, nullptr, &ctx, walkSearch, "search",
                                     {piece.c_str(), "page=0", "type=all", "nocorrect=false"});
    } catch (...) {
    }
    // Placed after the try block so that both ways out of it reach the release.
    curl_free(escaped);
    curl_easy_cleanup(handle);
    return status;
}
