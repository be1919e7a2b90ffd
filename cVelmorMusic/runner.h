/* Internal: the request runner shared by the library's methods. */
#ifndef C_VELMOR_RUNNER_H
#define C_VELMOR_RUNNER_H

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include "cVelmorMusic.h"

#ifdef __cplusplus
#include <initializer_list>
#include <string>

/* The library's own parsers take the parsed "result" member, not its printed text: a large reply
 * is then parsed once instead of parsed, printed and parsed again. The member and the document
 * it lives in are released after the callback returns. */
typedef void (*json_reply_cb_t)(void *context, const cJSON *result, const char *error);

/* Runs a request as c_velmor_music_run_method does and hands the parsed result to callback. */
int cvm_run_method_json(const char *method, const char *token, const char *body, void *context,
                        json_reply_cb_t callback, const char *path,
                        std::initializer_list<const char *> query);

/* The envelope step alone, over a reply that arrived whole (text is terminated at length). */
int cvm_unwrap_reply(const char *text, size_t length, void *context, reply_cb_t text_callback,
                     json_reply_cb_t json_callback);

/* Whether transfers resume TLS sessions of earlier transfers on the same thread (default true);
 * for the benchmark of what that saves. */
void cvm_set_session_reuse(bool reuse);

/* A reply buffer with the reply-size limit in front of writefunc: every reply the library reads
 * goes through it, so a host that sends without end (chunked, or with no length announced)
 * cannot fill memory. Pass cvm_write_limited as the write callback and the record as its data. */
struct cvm_limited_reply {
    reply_str_t reply{nullptr, 0};
    long long maxBytes = 0;
    bool tooLarge = false;
};
void cvm_limited_reply_init(cvm_limited_reply *limited);
size_t cvm_write_limited(void *data, size_t size, size_t nmemb, void *userdata);
/* curl's result of the transfer, with an aborted write over the limit told as such. */
CURLcode cvm_limited_result(CURLcode code, const cvm_limited_reply &limited);

/* A token goes into a header line: one holding CR or LF could add headers of its own. */
bool cvm_is_header_safe(const char *text);

/* printf into a string without a size limit. */
std::string cvm_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
#endif

#endif
