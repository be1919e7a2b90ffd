// Arbitrary reply bytes through the runner's envelope step, both to outside reply callbacks
// (printed result text) and to the library's own parsers (parsed result). Besides memory errors
// it checks the bound on error texts: a quoted reply never makes one longer than its prefix and
// 4096 bytes, and a reply of whole UTF-8 sequences gives an error text of whole sequences.
#include "errors.h"
#include "runner.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// "can't parse json from string: " is the longest start an error text has before its quote.
constexpr size_t kLongestErrorBytes =
    sizeof "can't parse json from string: " - 1 + kQuotedReplyBytes;

// Whether the bytes are whole UTF-8 sequences (NUL counts as one: cJSON reads past it).
bool isWholeUtf8(const char *text, size_t size) {
    const auto *c = reinterpret_cast<const unsigned char *>(text), *end = c + size;
    while (c < end) {
        int continuations = *c < 0x80             ? 0
                            : (*c & 0xE0) == 0xC0 ? 1
                            : (*c & 0xF0) == 0xE0 ? 2
                            : (*c & 0xF8) == 0xF0 ? 3
                                                  : -1;
        if (continuations < 0 || end - c <= continuations)
            return false;
        ++c;
        for (int i = 0; i < continuations; ++i, ++c)
            if ((*c & 0xC0) != 0x80)
                return false;
    }
    return true;
}

bool g_replyIsWholeUtf8 = false;

void checkError(const char *error) {
    if (!error)
        return;
    if (std::strlen(error) > kLongestErrorBytes)
        std::abort();
    if (g_replyIsWholeUtf8 && !isWholeUtf8(error, std::strlen(error)))
        std::abort();
}

void readText(void *, const char *result, const char *error) {
    volatile size_t n = result ? std::strlen(result) : 0;
    (void)n;
    checkError(error);
}

void readJson(void *, const cJSON *result, const char *error) {
    volatile int kind = result ? result->type : 0;
    (void)kind;
    checkError(error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string reply(reinterpret_cast<const char *>(data),
                      size); // the runner's buffer is terminated
    g_replyIsWholeUtf8 = isWholeUtf8(reply.data(), reply.size());
    cvm_unwrap_reply(reply.c_str(), reply.size(), nullptr, readText, nullptr);
    cvm_unwrap_reply(reply.c_str(), reply.size(), nullptr, nullptr, readJson, 401);
    return 0;
}
