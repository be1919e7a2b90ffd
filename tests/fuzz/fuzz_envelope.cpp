// Arbitrary reply bytes through the runner's envelope step, both to outside reply callbacks
// (printed result text) and to the library's own parsers (parsed result).
#include "runner.h"

#include <cstdint>
#include <cstring>
#include <string>

static void readText(void *, const char *result, const char *error) {
    volatile size_t n = (result ? std::strlen(result) : 0) + (error ? std::strlen(error) : 0);
    (void)n;
}

static void readJson(void *, const cJSON *result, const char *error) {
    volatile int kind = result ? result->type : 0;
    volatile size_t n = error ? std::strlen(error) : 0;
    (void)kind;
    (void)n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string reply(reinterpret_cast<const char *>(data), size); // the runner's buffer is terminated
    cvm_unwrap_reply(reply.c_str(), reply.size(), nullptr, readText, nullptr);
    cvm_unwrap_reply(reply.c_str(), reply.size(), nullptr, nullptr, readJson);
    return 0;
}
