// The request runner: composes the address and headers, makes one HTTPS transfer, unwraps the
// service's reply envelope and hands the payload or an error text to the reply parser.
#include "runner.h"

#include "alloc.h"
#include "cVelmorTransfer.h"
#include "errors.h"
#include "jsonarena.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Passing null to a %s format is undefined behaviour, so a missing path or token is formatted as
// empty text.
const char *orEmpty(const char *text) {
    return text ? text : "";
}

// cJSON_Print allocates through cJSON's own hooks, so its text has to go back through cJSON_free.
struct CJsonFree {
    void operator()(char *text) const { cJSON_free(text); }
};
using PrintedJson = std::unique_ptr<char, CJsonFree>;

// Where the envelope's outcome goes: the printed text for outside callers, the parsed member for
// the library's own parsers.
struct ReplySink {
    // The two request entries below set one callback and leave the other null; with both null the
    // outcome shows only in the returned status.
    reply_cb_t textCallback = nullptr;
    json_reply_cb_t jsonCallback = nullptr;
    void *context = nullptr;

    bool empty() const { return !textCallback && !jsonCallback; }
    // The text is marked for the time of the call, so that the callback can ask what kind of
    // failure it reports.
    void error(const char *text, cvm_failure_kind kind = cvm_failure_kind::other) const {
        cvm_failure_mark mark(text, kind);
        if (textCallback)
            textCallback(context, nullptr, text);
        else if (jsonCallback)
            jsonCallback(context, nullptr, text);
    }
};

// Pieces are joined exactly as given, so callers must have percent-encoded them. Path "search"
// with "text=a" and "page=0" gives "<base>/search?text=a&page=0"; without pieces there is no "?".
std::string composeAddress(const char *path, const std::vector<const char *> &query) {
    std::string address =
        cvm_format("%s/%s", c_velmor_get_setting(C_VELMOR_API_BASE), orEmpty(path));
    for (size_t i = 0; i < query.size(); ++i) {
        address += i == 0 ? '?' : '&';
        address += query[i];
    }
    return address;
}

// The service's error "session-expired": the token was good once and is not any more.
bool isExpiredSession(const cJSON *error) {
    // An error that is not an object, such as a plain string, has no "name": the lookup gives
    // null, cJSON_IsString(null) is false, and the answer is false.
    const cJSON *name = cJSON_GetObjectItem(error, "name");
    return cJSON_IsString(name) && std::strcmp(name->valuestring, "session-expired") == 0;
}

// Unwraps the envelope of a reply that arrived whole. "error" is looked at before "result".
// Every failure of a reply with HTTP status 401 is an authorization failure, and of one with
// 429 or 5xx a transient one, whatever its body.
// A reply buffer given as `owned` is released once the text is parsed: the records are built from
// the parsed document alone, and a reply of 100 MB need not stay beside its parse.
int deliverEnvelope(const char *text, size_t length, long httpStatus, const ReplySink &sink,
                    reply_str_t *owned = nullptr) {
    const cvm_failure_kind statusKind = cvm_kind_of_status(httpStatus);
    // The document is the arena's and goes with it once its records are delivered.
    cvm_json_arena arena;
    cJSON *document = arena.parse(text, length);
    if (!document) {
        // The service only ever answers JSON; a reply that is none was cut short where curl
        // could not tell (no length announced) or garbled on the way, and may come whole later.
        sink.error(("can't parse json from string: " + cvm_quoted_reply(text)).c_str(),
                   statusKind == cvm_failure_kind::other ? cvm_failure_kind::transient
                                                         : statusKind);
        return -1;
    }
    if (owned) { // text is gone from here on
        cvm_free(owned->ptr);
        owned->ptr = nullptr;
        owned->len = 0;
    }
    int status = 0;
    if (cJSON *error = cJSON_GetObjectItem(document, "error")) {
        cJSON *message = cJSON_GetObjectItem(error, "message");
        std::string cut;
        // A message that is not a string has no text to give; it is as good as none.
        sink.error(cJSON_IsString(message) ? cvm_bounded_reply(message->valuestring, cut)
                                           : "unknown error",
                   isExpiredSession(error) ? cvm_failure_kind::authorization : statusKind);
        status = -1;
    } else if (cJSON *result = cJSON_GetObjectItem(document, "result")) {
        if (sink.jsonCallback) {
            sink.jsonCallback(sink.context, result, nullptr);
        } else if (sink.textCallback) {
            PrintedJson printed(cJSON_Print(result));
            if (printed)
                sink.textCallback(sink.context, printed.get(), nullptr);
            else
                sink.error("can't print the result of the reply");
        }
    } else if (!sink.empty()) {
        PrintedJson printed(cJSON_Print(document));
        sink.error(
            ("json with no result: " + cvm_quoted_reply(printed ? printed.get() : "")).c_str(),
            statusKind);
    }
    return status;
}

int runMethod(const char *method, const char *token, const char *body, const char *path,
              const std::vector<const char *> &query, const ReplySink &sink) {
    if (!cvm_is_header_safe(token)) {
        sink.error("refusing to send a token that holds a line break");
        return -1;
    }
    c_velmor_transfer_global_init();
    cvm_header_list headers; // made before the handle, so that it outlives the handle
    cvm_curl_handle handle(curl_easy_init());
    if (!handle)
        return 0;

    const std::string address = composeAddress(path, query);
    std::fprintf(stdout, "REQUEST STRING: %s\n", address.c_str());
    std::fflush(stdout);

    const std::string authorization = cvm_format("Authorization: OAuth %s", orEmpty(token));
    if (!cvm_append_headers(headers,
                            {"Connection: close", "Content-Type: application/x-www-form-urlencoded",
                             "Accept: application/json", authorization.c_str()})) {
        sink.error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return -1;
    }

    cvm_limited_reply limited;
    cvm_limited_reply_init(&limited);

    CURL *easy = handle.get();
    c_velmor_transfer_prepare(easy, 1);
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    // An empty method leaves curl's default (GET) rather than sending an empty request line.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method && *method ? method : nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADER, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, cvm_write_limited);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &limited);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limited.maxBytes));
    if (body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(std::strlen(body)));
    }

    CURLcode code = curl_easy_perform(easy);
    long httpStatus = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpStatus);
    handle.reset();
    headers.reset();

    if (code != CURLE_OK) {
        code = cvm_limited_result(code, limited);
        sink.error(curl_easy_strerror(code), cvm_kind_of_transfer(code));
        return -1;
    }
    if (!limited.reply.ptr)
        return deliverEnvelope("", 0, httpStatus, sink);
    return deliverEnvelope(limited.reply.ptr, limited.reply.len, httpStatus, sink, &limited.reply);
}

} // namespace

bool cvm_append_headers(cvm_header_list &list, std::initializer_list<const char *> lines) {
    for (const char *line : lines) {
        // curl copies the line, so the caller's text may go afterwards. On failure it returns null
        // and leaves the old list intact, still owned by list.
        curl_slist *grown = curl_slist_append(list.get(), line);
        if (!grown) {
            cvm_report_alloc_failure("malloc");
            list.reset();
            return false;
        }
        // Appending to a non-empty list returns the same head that list already owns. Without the
        // release, reset would free that list and then keep a dangling pointer to it.
        list.release();
        list.reset(grown);
    }
    return true;
}

void cvm_limited_reply_init(cvm_limited_reply *limited) {
    limited->maxBytes = c_velmor_max_reply_bytes();
    limited->tooLarge = false;
    init_str(&limited->reply);
    limited->capacity = limited->reply.ptr ? 1 : 0;
}

// The buffer at least doubles when it grows: a reply of 100 MB comes in some 6,000 pieces, and
// growing it by each piece copied or remapped it as often.
size_t cvm_write_limited(void *data, size_t size, size_t nmemb, void *userdata) {
    auto *limited = static_cast<cvm_limited_reply *>(userdata);
    reply_str_t &reply = limited->reply;
    const size_t received = size * nmemb;
    if (static_cast<long long>(reply.len + received) > limited->maxBytes) {
        limited->tooLarge = true;
        return 0;
    }
    const size_t needed = reply.len + received + 1;
    if (!reply.ptr || needed > limited->capacity) {
        // Never more than the limit allows; an announced size cannot be trusted.
        const size_t grown =
            std::max(needed, std::min({std::max(limited->capacity * 2, size_t(16384)),
                                       static_cast<size_t>(limited->maxBytes) + 1}));
        auto *bigger = static_cast<char *>(cvm_realloc(reply.ptr, grown));
        if (!bigger) {
            cvm_report_alloc_failure("realloc");
            return 0;
        }
        if (!reply.ptr)
            reply.len = 0;
        reply.ptr = bigger;
        limited->capacity = grown;
    }
    std::memcpy(reply.ptr + reply.len, data, received);
    reply.len += received;
    reply.ptr[reply.len] = '\0';
    return received;
}

CURLcode cvm_limited_result(CURLcode code, const cvm_limited_reply &limited) {
    // Other failures, such as a buffer that could not grow, keep curl's own code because tooLarge
    // is then false.
    return code != CURLE_OK && limited.tooLarge ? CURLE_FILESIZE_EXCEEDED : code;
}

/* The runner reports an over-limit reply with curl's text for CURLE_FILESIZE_EXCEEDED (above),
 * and no other failure of an API request gives that text. Unlike the marked kinds, the text
 * alone says it, so any copy answers. */
extern "C" int c_velmor_music_is_reply_too_large(const char *error) {
    return error && std::strcmp(error, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)) == 0 ? 1 : 0;
}

bool cvm_is_header_safe(const char *text) {
    return !text || !std::strpbrk(text, "\r\n");
}

int cvm_unwrap_reply(const char *text, size_t length, void *context, reply_cb_t text_callback,
                     json_reply_cb_t json_callback, long http_status) {
    try {
        ReplySink sink{text_callback, json_callback, context};
        return deliverEnvelope(text, length, http_status, sink);
    } catch (...) {
        return -1;
    }
}

std::string cvm_format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // A va_list can be walked only once, and the text is formatted twice: once to measure, once to
    // write.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // A negative length (a formatting error) and an empty result both give an empty string.
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        // The extra byte is the terminator, which lands on the string's own. "%s/%s" with "a" and
        // "b" measures 3 and writes 4 bytes.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

extern "C" void init_str(reply_str_t *reply) {
    reply->len = 0;
    reply->ptr = static_cast<char *>(cvm_malloc(1));
    if (!reply->ptr) {
        cvm_report_alloc_failure("malloc");
        return;
    }
    reply->ptr[0] = '\0';
}

extern "C" size_t writefunc(void *data, size_t size, size_t nmemb, reply_str_t *reply) {
    size_t received = size * nmemb;
    size_t newLength = reply->len + received;
    // One byte more than the data, for the terminator: 5 bytes held plus 3 received needs 9. The
    // record is updated only once the growth has succeeded.
    char *grown = static_cast<char *>(cvm_realloc(reply->ptr, newLength + 1));
    if (!grown) {
        cvm_report_alloc_failure("realloc");
        return 0;
    }
    std::memcpy(grown + reply->len, data, received);
    grown[newLength] = '\0';
    reply->ptr = grown;
    reply->len = newLength;
    return received;
}

extern "C" int c_velmor_music_run_method(const char *method, const char *token, const char *body,
                                         void *context, reply_cb_t callback, const char *path,
                                         ...) {
    try {
        std::vector<const char *> query;
        va_list args;
        va_start(args, path);
        // The arguments must end with a null pointer, or the loop reads past them. Only pointers
        // are kept, which is enough because the request finishes before this function returns.
        for (const char *piece = va_arg(args, const char *); piece;
             piece = va_arg(args, const char *))
            query.push_back(piece);
        va_end(args);
        ReplySink sink;
        sink.textCallback = callback;
        sink.context = context;
        return runMethod(method, token, body, path, query, sink);
    } catch (...) {
        return -1;
    }
}

int cvm_run_method_json(const char *method, const char *token, const char *body, void *context,
                        json_reply_cb_t callback, const char *path,
                        std::initializer_list<const char *> query) {
    try {
        std::vector<const char *> pieces;
        for (const char *piece : query) {
            // Ends at the first null like the variadic form: {"a=1", nullptr, "b=2"} sends only
            // "a=1".
            if (!piece)
                break;
            pieces.push_back(piece);
        }
        ReplySink sink;
        sink.jsonCallback = callback;
        sink.context = context;
        return runMethod(method, token, body, path, pieces, sink);
    } catch (...) {
        // An exception gives -1 without a call to the callback from here.
        return -1;
    }
}
