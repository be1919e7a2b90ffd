/* Internal: the request runner shared by the library's methods. */
#ifndef C_VELMOR_RUNNER_H
#define C_VELMOR_RUNNER_H

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include "alloc.h"
#include "cVelmorMusic.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The growing reply buffer: ptr always holds len bytes and a terminator. */
typedef struct reply_str_t {
    char *ptr;
    size_t len;
} reply_str_t;

/* Makes reply empty: len 0 and ptr a new one-byte text holding the terminator. If that byte
 * cannot be allocated, writes "malloc" and the reason to the error output and leaves ptr null;
 * writefunc allocates on the first write. */
void init_str(reply_str_t *reply);

/* curl's write callback: appends size*nmemb bytes to reply and keeps it terminated. Returns the
 * number of bytes taken, 0 when the buffer cannot grow (curl then aborts with a write error). */
size_t writefunc(void *data, size_t size, size_t nmemb, reply_str_t *reply);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <initializer_list>
#include <memory>
#include <string>

/* The library's own parsers take the parsed "result" member, not its printed text: a large reply
 * is then parsed once instead of parsed, printed and parsed again. The member and the document
 * it lives in are released after the callback returns. */
typedef void (*json_reply_cb_t)(void *context, const cJSON *result, const char *error);

/* Runs a request as c_velmor_music_run_method does and hands the parsed result to callback. */
int cvm_run_method_json(const char *method, const char *token, const char *body, void *context,
                        json_reply_cb_t callback, const char *path,
                        std::initializer_list<const char *> query);

/* The envelope step alone, over a reply that arrived whole (text is terminated at length) with
 * HTTP status http_status (401 makes every error an authorization failure). */
int cvm_unwrap_reply(const char *text, size_t length, void *context, reply_cb_t text_callback,
                     json_reply_cb_t json_callback, long http_status = 200);

/* Whether transfers resume TLS sessions of earlier transfers on the same thread (default true);
 * for the benchmark of what that saves. */
void cvm_set_session_reuse(bool reuse);

/* A reply buffer with the reply-size limit in front of writefunc: every reply the library reads
 * goes through it, so a host that sends without end (chunked, or with no length announced)
 * cannot fill memory. Pass cvm_write_limited as the write callback and the record as its data.
 * The record owns the buffer, which goes with it however its scope is left. */
struct cvm_limited_reply {
    reply_str_t reply{nullptr, 0};
    size_t capacity = 0; // bytes allocated at reply.ptr
    long long maxBytes = 0;
    bool tooLarge = false;

    cvm_limited_reply() = default;
    ~cvm_limited_reply() { cvm_free(reply.ptr); }
    cvm_limited_reply(const cvm_limited_reply &) = delete;
    cvm_limited_reply &operator=(const cvm_limited_reply &) = delete;
};
void cvm_limited_reply_init(cvm_limited_reply *limited);
size_t cvm_write_limited(void *data, size_t size, size_t nmemb, void *userdata);
/* curl's result of the transfer, with an aborted write over the limit told as such. */
CURLcode cvm_limited_result(CURLcode code, const cvm_limited_reply &limited);

/* Owners of a transfer handle and of a header list, so that no way out of a function leaks them.
 * A handle that uses a header list must go before the list. */
struct cvm_curl_cleanup {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct cvm_slist_cleanup {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using cvm_curl_handle = std::unique_ptr<CURL, cvm_curl_cleanup>;
using cvm_header_list = std::unique_ptr<curl_slist, cvm_slist_cleanup>;

/* Appends the header lines to list, in order. When curl cannot take one (out of memory), writes
 * "malloc" and the reason to the error output, empties the list and returns false: a request
 * short of a header (its Authorization, say) must fail rather than go out. */
bool cvm_append_headers(cvm_header_list &list, std::initializer_list<const char *> lines);

/* A token goes into a header line: one holding CR or LF could add headers of its own. */
bool cvm_is_header_safe(const char *text);

/* printf into a string without a size limit. */
std::string cvm_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
#endif

#endif
