// The confirmation-code and device-code sign-in flows, speaking to the OAuth server directly.
#include "cVelmorOAuth.h"

#include "alloc.h"
#include "cVelmorMusic.h"
#include "cVelmorTransfer.h"
#include "parsing.h"
#include "runner.h"
#include "uuid4.h"

#include <mutex>
#include <cjson/cJSON.h>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct WaitHook {
    void (*wait)(void *, int) = nullptr;
    void *context = nullptr;
};
std::mutex g_waitMutex; // guards g_waitHook: the function and its context change together
WaitHook g_waitHook;

void waitSeconds(int seconds) {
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
    char *escaped = curl_easy_escape(handle, value, 0);
    std::string text = escaped ? escaped : "";
    curl_free(escaped);
    return text;
}

bool makeDeviceId(char (&text)[37]) {
    uuid4_state_t state;
    uuid4_t uuid;
    uuid4_seed(&state);
    uuid4_gen(&state, &uuid);
    return uuid4_to_s(&uuid, text, sizeof text);
}

struct OAuthReply {
    bool transferred = false; // false: no handle, nothing to report
    std::string transferError;
    cJSON *document = nullptr; // an object, or null
    ~OAuthReply() { cJSON_Delete(document); }
};

// One POST with the flow's two headers, redirects not followed.
void post(const std::string &address, const std::string &body, OAuthReply &out) {
    c_velmor_transfer_global_init();
    CURL *handle = curl_easy_init();
    if (!handle)
        return;
    out.transferred = true;
    cvm_limited_reply limited;
    cvm_limited_reply_init(&limited);
    const reply_str_t &reply = limited.reply;
    curl_slist *headers = nullptr;
    for (const char *header : {"Connection: close", "Content-Type: application/x-www-form-urlencoded"})
        if (curl_slist *grown = curl_slist_append(headers, header))
            headers = grown;
    c_velmor_transfer_prepare(handle, 0);
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, cvm_write_limited);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &limited);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limited.maxBytes));
    CURLcode code = cvm_limited_result(curl_easy_perform(handle), limited);
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        out.transferError = curl_easy_strerror(code);
    } else if (reply.ptr) {
        cJSON *document = cJSON_ParseWithLength(reply.ptr, reply.len);
        if (cJSON_IsObject(document))
            out.document = document;
        else
            cJSON_Delete(document);
    }
    cvm_free(limited.reply.ptr);
}

const char *stringMember(const cJSON *object, const char *name) {
    const cJSON *member = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(member) ? member->valuestring : nullptr;
}

int intMember(const cJSON *object, const char *name) { return cvm_int_view(cJSON_GetObjectItem(object, name)); }

const char *errorDescription(const cJSON *document) {
    const char *description = stringMember(document, "error_description");
    return description ? description : "unknown error!";
}

// Reports a token reply; returns true when it held a token.
bool reportTokenReply(const OAuthReply &reply, void *userData, token_cb_t callback) {
    if (!reply.transferError.empty()) {
        if (callback)
            callback(userData, nullptr, 0, nullptr, reply.transferError.c_str());
        return false;
    }
    if (!reply.document)
        return false;
    if (const char *token = stringMember(reply.document, "access_token")) {
        if (callback)
            callback(userData, token, intMember(reply.document, "expires_in"),
                     stringMember(reply.document, "refresh_token"), nullptr);
        return true;
    }
    if (callback)
        callback(userData, nullptr, 0, nullptr, errorDescription(reply.document));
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
        std::string address = oauthAddress("/authorize?response_type=code&client_id=") + (client_id ? client_id : "");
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
        CURL *escaper = curl_easy_init();
        if (!escaper)
            return;
        std::string body = "&client_id=" + formValue(escaper, client_id) + "&device_id=" + deviceId +
                           "&device_name=" + formValue(escaper, device_name);
        curl_easy_cleanup(escaper);
        OAuthReply reply;
        post(oauthAddress("/device/code"), body, reply);
        if (!reply.transferError.empty())
            return fail(reply.transferError.c_str());
        if (!reply.document)
            return;
        if (const char *deviceCode = stringMember(reply.document, "device_code")) {
            if (callback)
                callback(user_data, deviceCode, stringMember(reply.document, "user_code"),
                         stringMember(reply.document, "verification_url"), intMember(reply.document, "interval"),
                         intMember(reply.document, "expires_in"), nullptr);
            return;
        }
        fail(errorDescription(reply.document));
    } catch (...) {
    }
}

extern "C" void c_velmor_oauth_get_token_from_user(const char *device_code, const char *client_id,
                                                   const char *client_secret, int interval, int expires_in,
                                                   void *user_data, token_cb_t callback) {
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
        CURL *escaper = curl_easy_init();
        if (!escaper)
            return;
        std::string body = "grant_type=device_code&code=" + formValue(escaper, device_code) +
                           "&client_id=" + formValue(escaper, client_id) +
                           "&client_secret=" + formValue(escaper, client_secret);
        curl_easy_cleanup(escaper);
        for (long long elapsed = 0; elapsed < expires_in; elapsed += interval) {
            OAuthReply reply;
            post(oauthAddress("/token"), body, reply);
            if (!reply.transferred)
                return;
            if (reportTokenReply(reply, user_data, callback))
                return;
            waitSeconds(interval);
        }
    } catch (...) {
    }
}

extern "C" void c_velmor_oauth_get_token(const char *code, const char *client_id, const char *client_secret,
                                         const char *device_name, void *user_data, token_cb_t callback) {
    if (!code)
        return tokenError(callback, user_data, "cVelmorDisk: No verification_code");
    char deviceId[37];
    if (!makeDeviceId(deviceId))
        return tokenError(callback, user_data, "cVelmorDisk: Can't genarate UUID");
    try {
        CURL *escaper = curl_easy_init();
        if (!escaper)
            return;
        std::string body = "grant_type=authorization_code&code=" + formValue(escaper, code) +
                           "&client_id=" + formValue(escaper, client_id ? client_id : "") +
                           "&client_secret=" + formValue(escaper, client_secret ? client_secret : "") +
                           "&device_id=" + deviceId + "&device_name=" + formValue(escaper, device_name ? device_name : "");
        curl_easy_cleanup(escaper);
        OAuthReply reply;
        post(oauthAddress("/token"), body, reply);
        if (reply.transferred)
            reportTokenReply(reply, user_data, callback);
    } catch (...) {
    }
}
