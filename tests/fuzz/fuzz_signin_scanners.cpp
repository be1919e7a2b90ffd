// Arbitrary page text through the two sign-in scanners. Besides memory errors it checks what a
// found text must be: the bytes right after the first marker, up to the first end character.
#include "cVelmorOAuth.h"
#include "oauth.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// When found is not null, page must hold marker, then found, then end, with no end in found.
void expectBetween(const char *page, const char *found, const char *marker, char end) {
    if (!found)
        return;
    const char *start = std::strstr(page, marker);
    if (!start || std::strchr(found, end))
        std::abort();
    std::string expected = std::string(marker) + found + end;
    if (std::strncmp(start, expected.c_str(), expected.size()) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string page(reinterpret_cast<const char *>(data), size); // the scanners read C texts

    char *token = c_velmor_oauth_token_from_html(page.c_str());
    expectBetween(page.c_str(), token, "access_token=", '&');
    std::free(token);

    char *code = c_velmor_oauth_code_from_html(page.c_str());
    if (code && std::strstr(page.c_str(), "verification_code%3Fcode%3D"))
        expectBetween(page.c_str(), code, "verification_code%3Fcode%3D", '&');
    else
        expectBetween(page.c_str(), code, "class=\"verification-code-code\">", '<');
    std::free(code);
    return 0;
}
