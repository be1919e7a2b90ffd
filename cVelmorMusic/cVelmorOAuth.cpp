// The confirmation-code and device-code sign-in flows, speaking to the OAuth server directly.
#include "cVelmorOAuth.h"

#include "alloc.h"
#include "cVelmorMusic.h"
#include "cVelmorTransfer.h"
#include "errors.h"
#include "parsing.h"
#include "runner.h"
#include "uuid4.h"

#include <cjson/cJSON.h>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// One value holds both the function and its argument, so a copy of it can never pair one hook's
// function with another's context. A null wait means real sleeping.
struct WaitHook {
    void (*wait)(void *, int) = nullptr;
    void *context = nullptr;
};
std::mutex g_waitMutex; // guards g_waitHook: the function and its context change together
WaitHook g_waitHook;

void waitSeconds(int seconds) {
    // The hook is copied under the lock and called after the lock is released. A long wait
    // therefore doesn't block c_velmor_oauth_set_wait, and a hook that calls that function itself
    // doesn't deadlock. The cost is that a hook replaced during a wait is still running with its
    // old context, which has to stay alive until that wait ends.
    WaitHook hook;
    {
        std::lock_guard lock(g_waitMutex);
        hook = g_waitHook;
    }
    if (hook.wait)
        hook.wait(hook.context, seconds);
    else
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

std::string oauthAddress(const char *path) {
    return std::string("https://") + c_velmor_get_setting(C_VELMOR_OAUTH_HOST) + path;
}

// Form values are escaped: identifiers and codes made of letters, digits and "-._~" are sent
// unchanged, and a device name with a space or "&" cannot break the form into other fields.
std::string formValue(CURL *handle, const char *value) {
    // Length 0 tells curl to measure the text with strlen. The returned string is a copy, made
    // before curl_free releases the escaped text.
    std::unique_ptr<char, decltype(&curl_free)> escaped(curl_easy_escape(handle, value, 0),
                                                        curl_free);
    return escaped ? escaped.get() : "";
}

// The array size is part of the parameter type: 36 characters of UUID text plus the terminating
// null. State is seeded anew on each call, and false means there is no usable text.
bool makeDeviceId(char (&text)[37]) {
    uuid4_state_t state;
    uuid4_t uuid;
    uuid4_seed(&state);
    uuid4_gen(&state, &uuid);
    return uuid4_to_s(&uuid, text, sizeof text);
}

// Holds one of three outcomes. With transferred false, the other two members are empty. With
// transferred true, either failure has text and document is null, or failure is empty and document
// is a JSON object. Callers test in that order and may then read document without a null check.
struct OAuthReply {
    bool transferred = false; // false: no handle, nothing to report
    // What went wrong, for the callback: the transfer, or a reply that is no JSON object (an
    // error page of a proxy, a 502, garbage), which would otherwise leave its caller waiting.
    std::string failure;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> document{nullptr,
                                                             cJSON_Delete}; // an object, or null
};

// One POST with the flow's two headers, redirects not followed.
void post(const std::string &address, const std::string &body, OAuthReply &out) {
    c_velmor_transfer_global_init();
    cvm_header_list headers; // made before the handle, so that it outlives the handle
    cvm_curl_handle handle(curl_easy_init());
    if (!handle)
        return;
    // Set before the headers are built, so that running out of memory there reaches the callback
    // as a failure instead of ending silently.
    out.transferred = true;
    if (!cvm_append_headers(
            headers, {"Connection: close", "Content-Type: application/x-www-form-urlencoded"})) {
        out.failure = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
        return;
    }
    cvm_limited_reply limited;
    cvm_limited_reply_init(&limited);
    const reply_str_t &reply = limited.reply;
    CURL *easy = handle.get();
    // The shared preparation comes first, so where it and the lines below set the same option, the
    // values below win.
    c_velmor_transfer_prepare(easy, 0);
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and doesn't copy the text, so body must stay alive and unchanged
    // until the transfer ends. The size is passed separately.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_HEADER, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, cvm_write_limited);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &limited);
    // When the server announces a length above the limit, libcurl gives up before reading the
    // body. The body that does arrive goes through cvm_write_limited.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limited.maxBytes));
    CURLcode code = cvm_limited_result(curl_easy_perform(easy), limited);
    long httpStatus = 0;
    // Must be read while the handle still exists. The status serves the error text and decides
    // nothing: a 400 whose body is a JSON object is passed on as a document, so the server's own
    // error description can be reported.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpStatus);
    handle.reset();
    headers.reset();
    if (code != CURLE_OK) {
        out.failure = curl_easy_strerror(code);
        return;
    }
    // The pointer can be null when no body arrived. The empty text then fails to parse and can
    // still be quoted in the message.
    const char *text = reply.ptr ? reply.ptr : "";
    out.document.reset(cJSON_ParseWithLength(text, reply.len));
    // Catches both a failed parse, which leaves null, and valid JSON of another kind, such as
    // "[]". Dropping the document keeps the rule that failure and document are never both set.
    if (!cJSON_IsObject(out.document.get())) {
        out.document.reset();
        out.failure =
            cvm_format("cVelmorDisk: the reply (HTTP %ld) is not a JSON object: ", httpStatus) +
            cvm_quoted_reply(text);
    }
}

// The result points into the document and dies with it. A missing member and one that is not a
// string, such as a number, both give null.
const char *stringMember(const cJSON *object, const char *name) {
    const cJSON *member = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(member) ? member->valuestring : nullptr;
}

int intMember(const cJSON *object, const char *name) {
    return cvm_int_view(cJSON_GetObjectItem(object, name));
}

// The server's description, cut as every quoted reply is.
const char *errorDescription(const cJSON *document, std::string &storage) {
    // The result may depend on the document or on storage, so the caller keeps both alive until
    // its callback has returned.
    const char *description = stringMember(document, "error_description");
    return description ? cvm_bounded_reply(description, storage) : "unknown error!";
}

// Reports a token reply; returns true when it held a token.
bool reportTokenReply(const OAuthReply &reply, void *userData, token_cb_t callback) {
    // The return value steers the polling loop: false means try again. It doesn't depend on a
    // callback being present, so polling without one still stops at the token.
    if (!reply.failure.empty()) {
        if (callback)
            callback(userData, nullptr, 0, nullptr, reply.failure.c_str());
        return false;
    }
    const cJSON *document = reply.document.get();
    // A token decides success, even if the reply also carries an error. The texts handed over
    // belong to the reply and are freed with it after the callback.
    if (const char *token = stringMember(document, "access_token")) {
        if (callback)
            callback(userData, token, intMember(document, "expires_in"),
                     stringMember(document, "refresh_token"), nullptr);
        return true;
    }
    std::string cut;
    if (callback)
        callback(userData, nullptr, 0, nullptr, errorDescription(document, cut));
    return false;
}

void tokenError(token_cb_t callback, void *userData, const char *text) {
    if (callback)
        callback(userData, nullptr, 0, nullptr, text);
}

} // namespace

extern "C" void c_velmor_oauth_set_wait(void (*wait)(void *context, int seconds), void *context) {
    std::lock_guard lock(g_waitMutex);
    g_waitHook = {wait, context};
}

extern "C" char *c_velmor_oauth_code_on_page(const char *client_id) {
    try {
        std::string address =
            oauthAddress("/authorize?response_type=code&client_id=") + (client_id ? client_id : "");
        // A 100-character address gets the minimum of 1024 bytes, and one of 1100 characters gets
        // 1101, the extra byte being for the terminating null.
        char *text = static_cast<char *>(cvm_calloc(std::max<size_t>(1024, address.size() + 1), 1));
        if (!text) {
            cvm_report_alloc_failure("malloc");
            return nullptr;
        }
        std::memcpy(text, address.c_str(), address.size() + 1);
        return text;
    } catch (...) {
        return nullptr;
    }
}

extern "C" char *c_velmor_oauth_code_from_html(const char *html) {
    static const char encodedMarker[] = "verification_code%3Fcode%3D";
    static const char markupMarker[] = "class=\"verification-code-code\">";
    if (!html)
        return nullptr;
    // The percent-encoded form is tried first and ends at "&":
    // "verification_code%3Fcode%3D1234567&" yields "1234567". Otherwise the code is taken from the
    // element's text, which ends at "<".
    const char *start = std::strstr(html, encodedMarker);
    size_t markerLength = sizeof encodedMarker - 1;
    char endCharacter = '&';
    if (!start) {
        start = std::strstr(html, markupMarker);
        markerLength = sizeof markupMarker - 1;
        endCharacter = '<';
    }
    if (!start)
        return nullptr;
    // Searching from the marker's start is enough because neither marker contains its own end
    // character. So end is never before code, and the length below cannot go negative. A page cut
    // off before the end character gives null.
    const char *end = std::strchr(start, endCharacter);
    if (!end)
        return nullptr;
    const char *code = start + markerLength;
    return cvm_strndup(code, static_cast<size_t>(end - code));
}

extern "C" void c_velmor_oauth_code_from_user(const char *client_id, const char *device_name,
                                              void *user_data, device_code_cb_t callback) {
    auto fail = [&](const char *text) {
        if (callback)
            callback(user_data, nullptr, nullptr, nullptr, 0, 0, text);
    };
    if (!client_id)
        return fail("cVelmorDisk: No client_id");
    if (!device_name)
        return fail("cVelmorDisk: No deivce_name");
    char deviceId[37];
    if (!makeDeviceId(deviceId))
        return fail("cVelmorDisk: Can't genarate UUID");
    try {
        // This handle serves the escaping alone; post makes its own. If it cannot be made, the
        // function returns without a callback, as it does when post gets no handle.
        cvm_curl_handle escaper(curl_easy_init());
        if (!escaper)
            return;
        std::string body = "&client_id=" + formValue(escaper.get(), client_id) +
                           "&device_id=" + deviceId +
                           "&device_name=" + formValue(escaper.get(), device_name);
        escaper.reset();
        OAuthReply reply;
        post(oauthAddress("/device/code"), body, reply);
        if (!reply.transferred)
            return;
        if (!reply.failure.empty())
            return fail(reply.failure.c_str());
        const cJSON *document = reply.document.get();
        // The device code alone marks success. The other texts are passed as null when the reply
        // lacks them, so a callback should check them.
        if (const char *deviceCode = stringMember(document, "device_code")) {
            if (callback)
                callback(user_data, deviceCode, stringMember(document, "user_code"),
                         stringMember(document, "verification_url"),
                         intMember(document, "interval"), intMember(document, "expires_in"),
                         nullptr);
            return;
        }
        std::string cut;
        fail(errorDescription(document, cut));
    } catch (...) {
    }
}

extern "C" void c_velmor_oauth_get_token_from_user(const char *device_code, const char *client_id,
                                                   const char *client_secret, int interval,
                                                   int expires_in, void *user_data,
                                                   token_cb_t callback) {
    if (!device_code)
        return tokenError(callback, user_data, "cVelmorDisk: No device_code");
    if (!client_id)
        return tokenError(callback, user_data, "cVelmorDisk: No client_id");
    if (!client_secret)
        return tokenError(callback, user_data, "cVelmorDisk: No client_secret");
    // A shorter wait would poll without pause and, at 0, never reach the lifetime.
    if (interval < 1)
        interval = 1;
    try {
        cvm_curl_handle escaper(curl_easy_init());
        if (!escaper)
            return;
        std::string body = "grant_type=device_code&code=" + formValue(escaper.get(), device_code) +
                           "&client_id=" + formValue(escaper.get(), client_id) +
                           "&client_secret=" + formValue(escaper.get(), client_secret);
        escaper.reset();
        // Elapsed time is the sum of the waits; time spent in requests is not counted. Interval 5
        // and lifetime 600 allow attempts at 0, 5 and so on up to 595, 120 in all. A lifetime of 0
        // or less sends no request and makes no callback. The wide counter cannot overflow when a
        // lifetime near the int maximum is passed by adding the interval.
        for (long long elapsed = 0; elapsed < expires_in; elapsed += interval) {
            OAuthReply reply;
            post(oauthAddress("/token"), body, reply);
            if (!reply.transferred)
                return;
            // Any answer without a token, a failed transfer included, is reported and counts as
            // one attempt, so the callback can run many times before the token arrives.
            if (reportTokenReply(reply, user_data, callback))
                return;
            waitSeconds(interval);
        }
    } catch (...) {
    }
}

extern "C" void c_velmor_oauth_get_token(const char *code, const char *client_id,
                                         const char *client_secret, const char *device_name,
                                         void *user_data, token_cb_t callback) {
    if (!code)
        return tokenError(callback, user_data, "cVelmorDisk: No verification_code");
    char deviceId[37];
    if (!makeDeviceId(deviceId))
        return tokenError(callback, user_data, "cVelmorDisk: Can't genarate UUID");
    try {
        cvm_curl_handle escaper(curl_easy_init());
        if (!escaper)
            return;
        // Only a null code is refused beforehand; the other arguments are sent as empty fields
        // when null, leaving the verdict to the server. The device id goes in unescaped, as UUID
        // text is hexadecimal digits and hyphens.
        std::string body =
            "grant_type=authorization_code&code=" + formValue(escaper.get(), code) +
            "&client_id=" + formValue(escaper.get(), client_id ? client_id : "") +
            "&client_secret=" + formValue(escaper.get(), client_secret ? client_secret : "") +
            "&device_id=" + deviceId +
            "&device_name=" + formValue(escaper.get(), device_name ? device_name : "");
        escaper.reset();
        OAuthReply reply;
        post(oauthAddress("/token"), body, reply);
        // A confirmation code is tried once, so the result that tells the polling loop whether to
        // continue is ignored here.
        if (reply.transferred)
            reportTokenReply(reply, user_data, callback);
    } catch (...) {
    }
}
