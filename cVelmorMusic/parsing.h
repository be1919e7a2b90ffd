/* Internal: helpers shared by the reply parsers of the API methods. */
#ifndef C_VELMOR_PARSING_H
#define C_VELMOR_PARSING_H

#include "runner.h"
#include "structures.h"

#ifdef __cplusplus
#include <string>
#include <utility>

/* Runs the body of an exported function: no exception may cross the C interface, so one (only
 * an allocation failure can raise it) becomes the function's failure value. */
template <typename Result, typename Body> Result cvm_guard(Result failure, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

/* The same for a function without a result, such as a public reply parser: an exception ends it
 * there, after the owners on the way out have released what they held. */
template <typename Body> void cvm_guarded(Body &&body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

/* Replaces *text by "https://<text cut at its last '/'>/<size>" (size null: "orig"). A null
 * text stays null. Returns false when the copy cannot be allocated; the text is then null. */
bool cvm_rewrite_cover(char **text, const char *size);

/* Ids go into paths and form bodies. A safe id is made of letters, digits, "_", "-", ".", ":"
 * (and "," when list is true), and is neither empty, "." nor "..". */
bool cvm_is_safe_id(const char *id, bool list);
std::string cvm_unsafe_id_error(const char *what, const char *id);

/* The integer view of a JSON value: numbers truncated toward zero and saturated to 32 bits,
 * true gives 1, everything else 0. */
int cvm_int_view(const cJSON *value);

/* Drives a JSON parser from a printed result text, as the public "_cb" parsers receive it: an
 * error goes to the parser as is; an unparsable text is reported through reportParseFailure
 * ("can't parse json from string: ..." with the text cut to kQuotedReplyBytes), or dropped
 * silently when that is null. An exception (out of memory) ends it with the document released. */
void cvm_parse_result_text(void *context, const char *result, const char *error,
                           json_reply_cb_t parser,
                           void (*reportParseFailure)(void *context, const char *text)) noexcept;

/* Error deliveries for each callback type, from a method_ctx_t; nothing when it has no callback. */
void cvm_report_feed(void *context, const char *error);
void cvm_report_track(void *context, const char *error);
void cvm_report_playlist(void *context, const char *error);
void cvm_report_search(void *context, const char *error);
void cvm_report_address(void *context, const char *error);
void cvm_report_status(void *context, const char *error);

/* Hand-over of records; return the callback's result (0 when there is no callback). A record
 * nobody takes is released. */
int cvm_deliver_track(method_ctx_t *context, track_t *track);
int cvm_deliver_playlist(method_ctx_t *context, playlist_t *playlist);

/* Builds a track from a JSON object with its covers rewritten to the context's size. */
track_t *cvm_track_with_covers(const cJSON *json, const char *size);

/* How many liked-track requests run at once (default 6); 1 makes them one after another. */
void cvm_set_favorites_requests_in_flight(size_t count);

/* The final audio address from an information address (its "sign=" value, up to "&" or the
 * end) and the XML document fetched from it: "https://<host>/get-<codec>/<sign>/<ts><path>".
 * False when there is no sign (problem empty: skipped silently) or the document is not
 * well-formed (a reference to an entity pugixml does not expand counts as that) or lacks host,
 * path or ts (problem says which). */
bool cvm_compose_download_address(const char *info_address, const char *codec, const char *xml,
                                  size_t length, std::string &address, std::string &problem);

/* The playlist-tracks walker (for the benchmark of reply handling). */
void cvm_walk_playlist_tracks(void *context, const cJSON *result, const char *error);

/* The member name of object when it is an array, else null: a list given as an object (whose
 * members cJSON would walk as if they were elements) counts as no list. */
const cJSON *cvm_array_member(const cJSON *object, const char *name);

/* The track-by-id walker, shared by the liked-tracks method. */
void cvm_walk_track_by_id(void *context, const cJSON *result, const char *error);
#endif

#endif
