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
 *
 * Settings (addresses, identifiers, CA file, limits) are in cVelmorSettings.h. No exception
 * leaves the library; every public function may be called from any thread. */
#ifndef C_VELMOR_MUSIC_H
#define C_VELMOR_MUSIC_H

#include <stddef.h>

#include "cVelmorSettings.h"
#include "structures.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The growing reply buffer: ptr always holds len bytes and a terminator. */
typedef struct reply_str_t {
    char *ptr;
    size_t len;
} reply_str_t;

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

/* Makes reply empty: len 0 and ptr a new one-byte text holding the terminator. If that byte
 * cannot be allocated, writes "malloc" and the reason to the error output and leaves ptr null;
 * writefunc allocates on the first write. */
void init_str(reply_str_t *reply);

/* curl's write callback: appends size*nmemb bytes to reply and keeps it terminated. Returns the
 * number of bytes taken, 0 when the buffer cannot grow (curl then aborts with a write error). */
size_t writefunc(void *data, size_t size, size_t nmemb, reply_str_t *reply);

/* Sends one request to the API: method ("GET" or "POST") to "<API base>/<path>", followed by
 * the query pieces ("name=value" texts, ended by a null pointer; pass a single null for
 * none), with the access token, and an optional form body. Unwraps the reply envelope and
 * calls callback(context, result text, null) or callback(context, null, error text) once, on
 * the calling thread, before anything is released. Returns 0 on a result (or a reply with
 * neither result nor error, or when no transfer handle can be made), -1 on a transfer
 * failure, a reply that is not JSON or an error reply. Null texts are sent as empty texts. */
int c_velmor_music_run_method(const char *method, const char *token, const char *body,
                              void *context, reply_cb_t callback, const char *path, ...);

/* Replaces the allocator of the library (and of cJSON), for tests that make allocations fail.
 * The functions must delegate to malloc/realloc/free, since callers release texts the library
 * returns with free(). Null arguments restore the standard functions. Not for use while other
 * threads are inside the library. */
void c_velmor_set_allocator(void *(*malloc_fn)(size_t), void *(*realloc_fn)(void *, size_t),
                            void (*free_fn)(void *));

#ifdef __cplusplus
}
#endif

#endif
