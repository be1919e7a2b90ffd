/* cVelmorMusic: a client library for the Velmor music service's JSON-over-HTTPS API.
 *
 * Callback contract, shared by every API method:
 *  - Methods are synchronous. A method makes its transfers on the calling thread and calls the
 *    caller's callback on that same thread, zero or more times, before it returns. A caller
 *    that must not block runs the method on a worker thread.
 *  - Every callback takes the caller's user data first and an error text last; the error text
 *    is null on success. An error is one call whose record and text arguments are all null.
 *  - List methods call back once per item, in reply order. A non-zero return from the callback
 *    asks the method to deliver nothing more (each method says how far it honours that).
 *  - Texts passed to a callback are lent for the duration of the call; copy what you keep.
 *  - Records passed to a callback (track_t, album_t, playlist_t) become the receiver's, who
 *    releases each with c_velmor_music_track_free, _album_free or _playlist_free.
 *  - A null callback is allowed: the request is still made.
 *  - Methods return 0 or -1; the value is advisory.
 *  - Error texts that quote a reply (its body, its error message, the printed document) quote
 *    at most 4096 bytes of it; a longer piece is cut short and ends in "…" (UTF-8).
 *  - Inside a callback that received an error text, c_velmor_music_is_authorization_failure()
 *    tells whether the service refused the access token, and
 *    c_velmor_music_is_transient_failure() whether the same request may succeed later (see
 *    there).
 *
 * Settings (addresses, identifiers, CA file, limits) are in cVelmorSettings.h. No exception
 * leaves the library; every public function may be called from any thread. */
#ifndef C_VELMOR_MUSIC_H
#define C_VELMOR_MUSIC_H

#include <stddef.h>

#include "cVelmorExport.h"
#include "cVelmorSettings.h"
#include "structures.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The reply parser that c_velmor_music_run_method calls: (context, result text, error text). */
typedef void (*reply_cb_t)(void *context, const char *result, const char *error);

typedef int (*feed_cb_t)(void *user_data, playlist_t *playlist, track_t *track, const char *error);
typedef int (*track_cb_t)(void *user_data, track_t *track, const char *error);
typedef int (*playlist_cb_t)(void *user_data, playlist_t *playlist, const char *error);
typedef int (*search_cb_t)(void *user_data, playlist_t *playlist, album_t *album, track_t *track,
                           const char *error);
typedef int (*address_cb_t)(void *user_data, const char *address, const char *error);
typedef void (*status_cb_t)(void *user_data, const char *error);

/* The per-call context a method fills and its reply parser reads. Owned by the method for the
 * duration of its call. */
typedef struct method_ctx_t {
    void *user_data;
    void *callback;         /* the caller's callback, of the method's type; may be null */
    const char *cover_size; /* last segment of composed cover addresses; null means "orig" */
    const char *token;      /* for parsers that make further transfers */
    void **result_slot;     /* where a parser stores a record the method returns */
} method_ctx_t;

/* Whether error, an error text a callback is receiving right now, reports an authorization
 * failure: the service refused the access token, with HTTP status 401 or with its error
 * "session-expired" (whatever the text says). A caller that gets one should sign in again.
 * Returns 1 or 0. The texts and callbacks stay as they are; this only tells their kind, and
 * only for the text itself: call it inside the callback, on the callback's thread, with the
 * pointer the callback received. A copy, a text kept after the callback returned, a text
 * handed to a reply parser by a caller's own code, or null gives 0. Every method and
 * c_velmor_music_run_method answer it for the errors of their requests to the API; the
 * sign-in functions of cVelmorOAuth.h do not. */
C_VELMOR_EXPORT int c_velmor_music_is_authorization_failure(const char *error);

/* Whether error, an error text a callback is receiving right now, reports a failure that may
 * pass, so that the same request is worth making again later: the request did not get through
 * or its answer did not come whole (a host name that does not resolve, no connection, a TLS
 * handshake that failed or a certificate that does not verify, a failure while sending or
 * receiving, a time-out, no reply or one cut short, a reply that is not JSON), or the service
 * answered HTTP 5xx or 429 (failing or busy), whatever the body said. An error the service
 * gave with another status, a refused token, a reply over the reply limit and the library's
 * own refusals (an unsafe identifier, no memory) give 0. Returns 1 or 0. Asked as
 * c_velmor_music_is_authorization_failure() is: inside the callback, with the pointer it
 * received; a copy or null gives 0. The download addresses answer it also for their requests
 * to the storage hosts. */
C_VELMOR_EXPORT int c_velmor_music_is_transient_failure(const char *error);

/* Whether error, an error text of a request to the API, says the reply was larger than the
 * reply limit (c_velmor_set_limits), so it was not read. Any copy of the text answers, from any
 * thread. Returns 1 or 0; null gives 0. */
C_VELMOR_EXPORT int c_velmor_music_is_reply_too_large(const char *error);

/* Sends one request to the API: method ("GET" or "POST") to "<API base>/<path>", followed by
 * the query pieces ("name=value" texts, ended by a null pointer; pass a single null for
 * none), with the access token, and an optional form body. Unwraps the reply envelope and
 * calls callback(context, result text, null) or callback(context, null, error text) once, on
 * the calling thread, before anything is released. Returns 0 on a result (or a reply with
 * neither result nor error, or when no transfer handle can be made), -1 on a transfer
 * failure, a reply that is not JSON or an error reply. Null texts are sent as empty texts. A
 * header line curl cannot take (out of memory) fails the request before anything is sent: the
 * callback receives curl's description of CURLE_OUT_OF_MEMORY and the result is -1. */
C_VELMOR_EXPORT int c_velmor_music_run_method(const char *method, const char *token,
                                              const char *body, void *context, reply_cb_t callback,
                                              const char *path, ...);

/* ---- Browse. Covers: every cover text of a delivered record becomes an https address whose
 * last segment is cover_size (null: "orig"), except where a method says "orig". Track ids go
 * into paths unchanged; an id holding anything but letters, digits, "_", "-", ".", ":" (or
 * that is "." or "..") is refused with an error delivery and nothing is sent. ---- */

/* The personal feed: each generated playlist as (playlist, null), then each suggested track as
 * (null, track). A non-zero return ends the whole walk. */
C_VELMOR_EXPORT int c_velmor_music_get_feed(const char *token, const char *cover_size,
                                            void *user_data, feed_cb_t callback);
/* The tracks of playlist kind of user uid; a non-zero return ends the walk. */
C_VELMOR_EXPORT int c_velmor_music_get_playlist_tracks(const char *token, const char *cover_size,
                                                       int uid, int kind, void *user_data,
                                                       track_cb_t callback);
/* One track, delivered once (or not at all when the service knows no such track). */
C_VELMOR_EXPORT int c_velmor_music_get_track_by_id(const char *token, const char *cover_size,
                                                   const char *track_id, void *user_data,
                                                   track_cb_t callback);
/* The liked tracks of user uid: one delivery (a track or an error) per liked track, in the
 * list's order, all on the calling thread; the per-track requests run a few at a time on helper
 * threads. Every liked track is delivered whatever the callback returns. Returns the result of
 * the request for the list. */
C_VELMOR_EXPORT int c_velmor_music_get_favorites(const char *token, const char *cover_size, int uid,
                                                 void *user_data, track_cb_t callback);
/* The tracks of an album, all volumes in order; every track is delivered. */
C_VELMOR_EXPORT int c_velmor_music_get_album_tracks(const char *token, const char *cover_size,
                                                    int album_id, void *user_data,
                                                    track_cb_t callback);
/* The playlists of user uid, covers always "orig" (cover_size is not used). A non-zero return
 * ends the walk. */
C_VELMOR_EXPORT int c_velmor_music_get_user_playlists(const char *token, const char *cover_size,
                                                      int uid, void *user_data,
                                                      playlist_cb_t callback);
/* Tracks of the personal radio; each call gives new ones. A non-zero return ends the walk. */
C_VELMOR_EXPORT int c_velmor_music_get_onyourwave(const char *token, const char *cover_size,
                                                  void *user_data, track_cb_t callback);
/* The listener's account id, or 0 when none could be had (errors are not reported). */
C_VELMOR_EXPORT int c_velmor_music_get_uid(const char *token);
/* A track's lyrics: the printed "result" of the reply as the text argument, or an error. */
C_VELMOR_EXPORT int c_velmor_music_get_track_lyrics(const char *token, const char *track_id,
                                                    void *user_data, address_cb_t callback);

/* ---- Search ---- */

/* Searches for text. The best match arrives first in the track slot (its type the best
 * match's kind); then tracks (type "track"), albums ("album", album slot), podcasts
 * ("podcast", album slot), podcast episodes ("podcast_episode", track slot) and playlists.
 * A non-zero return ends the current section only. Returns -1 when text cannot be escaped. */
C_VELMOR_EXPORT int c_velmor_music_search(const char *token, const char *text,
                                          const char *cover_size, void *user_data,
                                          search_cb_t callback);

/* ---- Download addresses ---- */

/* Resolves the audio addresses of a track, one encoding after another: each composed address is
 * delivered as (address, null), each failing encoding as (null, error). A non-zero return stops
 * after that address. The request for an encoding's document carries the token only when its
 * host may have it (see cVelmorSettings.h); a document holding a reference to an undefined
 * entity is a failing encoding, and so is a storage host's reply with a status other than 2xx
 * (its body is not read; the error names the status and is marked by it as the API's are). */
C_VELMOR_EXPORT int c_velmor_music_get_download_url(const char *token, const char *track_id,
                                                    void *user_data, address_cb_t callback);

/* ---- Collection edits: errors only reach the callback ---- */

/* Likes / unlikes the tracks of track_ids (ids separated by ","), sent unescaped. */
C_VELMOR_EXPORT int c_velmor_music_set_like_current(const char *token, int uid,
                                                    const char *track_ids, void *user_data,
                                                    status_cb_t callback);
C_VELMOR_EXPORT int c_velmor_music_set_unlike_current(const char *token, int uid,
                                                      const char *track_ids, void *user_data,
                                                      status_cb_t callback);
/* Deletes playlist kind of user uid. */
C_VELMOR_EXPORT int c_velmor_music_remove_playlist(const char *token, int uid, int kind,
                                                   void *user_data, status_cb_t callback);
/* Creates a public playlist; returns it (the caller frees it with c_velmor_music_playlist_free),
 * or null. */
C_VELMOR_EXPORT playlist_t *c_velmor_music_create_playlist(const char *token, int uid,
                                                           const char *title, void *user_data,
                                                           status_cb_t callback);
/* Inserts count tracks (track_ids[i] from album album_ids[i]) at the top of playlist kind; null
 * arrays count as no tracks. */
C_VELMOR_EXPORT int c_velmor_music_playlist_add_tracks(const char *token, int uid, int kind,
                                                       const int *track_ids, const int *album_ids,
                                                       int count, void *user_data,
                                                       status_cb_t callback);

/* ---- Play reports ---- */

/* Reports a play. With a null play_id a new one is generated and, when the report was
 * accepted, returned (the caller frees it with free); otherwise returns null. A track id or
 * play id that could add form fields (anything but letters, digits, "_", "-", ".", ":") is
 * refused with an error delivery and nothing is sent. */
C_VELMOR_EXPORT char *c_velmor_music_post_current(const char *token, const char *play_id,
                                                  const char *track_id, int track_length_seconds,
                                                  int total_played_seconds, int uid,
                                                  void *user_data, status_cb_t callback);

/* ---- Reply parsers: usable with c_velmor_music_run_method and a method_ctx_t ---- */
C_VELMOR_EXPORT void c_velmor_music_get_feed_cb(void *context, const char *result,
                                                const char *error);
C_VELMOR_EXPORT void c_velmor_music_get_playlist_tracks_cb(void *context, const char *result,
                                                           const char *error);
C_VELMOR_EXPORT void c_velmor_music_get_track_by_id_cb(void *context, const char *result,
                                                       const char *error);
C_VELMOR_EXPORT void c_velmor_music_get_favorites_cb(void *context, const char *result,
                                                     const char *error);
C_VELMOR_EXPORT void c_velmor_music_get_album_tracks_cb(void *context, const char *result,
                                                        const char *error);
C_VELMOR_EXPORT void c_velmor_music_get_user_playlists_cb(void *context, const char *result,
                                                          const char *error);
C_VELMOR_EXPORT void c_velmor_music_get_onyourwave_cb(void *context, const char *result,
                                                      const char *error);
/* Its context is an int, not a method_ctx_t. */
C_VELMOR_EXPORT void c_velmor_music_get_uid_cb(void *context, const char *result,
                                               const char *error);
C_VELMOR_EXPORT void c_velmor_music_get_track_lyrics_cb(void *context, const char *result,
                                                        const char *error);
C_VELMOR_EXPORT void c_velmor_music_search_cb(void *context, const char *result, const char *error);
C_VELMOR_EXPORT void c_velmor_music_get_download_url_cb(void *context, const char *result,
                                                        const char *error);
C_VELMOR_EXPORT void c_velmor_music_like_current_cb(void *context, const char *result,
                                                    const char *error);
C_VELMOR_EXPORT void c_velmor_music_remove_playlist_cb(void *context, const char *result,
                                                       const char *error);
C_VELMOR_EXPORT void c_velmor_music_create_playlist_cb(void *context, const char *result,
                                                       const char *error);
C_VELMOR_EXPORT void c_velmor_music_playlist_add_tracks_cb(void *context, const char *result,
                                                           const char *error);
C_VELMOR_EXPORT void c_velmor_music_post_current_cb(void *context, const char *result,
                                                    const char *error);

/* Replaces the allocator of the library (and of cJSON, and of curl when the library is the
 * first in the process to initialise curl), for tests that make allocations fail. The functions
 * must delegate to malloc/realloc/free, since callers release texts the library returns with
 * free(). Null arguments restore the standard functions. Not for use while other threads are
 * inside the library. */
C_VELMOR_EXPORT void c_velmor_set_allocator(void *(*malloc_fn)(size_t),
                                            void *(*realloc_fn)(void *, size_t),
                                            void (*free_fn)(void *));

#ifdef __cplusplus
}
#endif

#endif
