/*
 * Builds the sign-in address from the configured host and client id, and cuts the token out of a
 * page's text by plain string search, without parsing the HTML. The two functions share no state.
 */
#include "oauth.h"

#include "alloc.h"
#include "cVelmorSettings.h"

#include <cstring>
#include <string>

extern "C" char *c_velmor_oauth_url(void) {
    try {
        std::string address =
            std::string("https://") + c_velmor_get_setting(C_VELMOR_OAUTH_HOST) +
            "/authorize?response_type=token&client_id=" + c_velmor_get_setting(C_VELMOR_CLIENT_ID);
        return cvm_strdup(address.c_str());
    } catch (...) {
        return nullptr;
    }
}

extern "C" char *c_velmor_oauth_token_from_html(const char *html) {
    static const char marker[] = "access_token=";
    if (!html)
        return nullptr;
    const char *start = std::strstr(html, marker);
    if (!start)
        return nullptr;
    const char *end = std::strchr(start, '&');
    if (!end)
        return nullptr;
    // sizeof counts the marker's terminator, hence the - 1. In "access_token=abc&" the token
    // starts at 13 and "&" is at 16, giving 3 bytes; the marker holds no "&", so the length cannot
    // be negative.
    const char *token = start + sizeof marker - 1;
    return cvm_strndup(token, static_cast<size_t>(end - token));
}
