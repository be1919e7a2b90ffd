// An information address and an XML document, split at the first NUL or newline, through the
// composition of the final download address. Besides memory errors it checks the outcome's
// shape: an address carries the sign and the codec, and a missing sign is never reported.
#include "parsing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t split = 0;
    while (split < size && bytes[split] != '\0' && bytes[split] != '\n')
        ++split;
    const std::string info(bytes, split);
    const std::string xml =
        split < size ? std::string(bytes + split + 1, size - split - 1) : std::string();

    std::string address, problem;
    bool composed =
        cvm_compose_download_address(info.c_str(), "mp3", xml.data(), xml.size(), address, problem);
    const char *sign = std::strstr(info.c_str(), "sign=");
    if (composed) {
        std::string value(sign + 5, std::strcspn(sign + 5, "&"));
        if (!problem.empty() || address.rfind("https://", 0) != 0 ||
            address.find("/get-mp3/" + value + "/") == std::string::npos)
            std::abort();
    } else if (!sign && !problem.empty()) {
        std::abort();
    }
    return 0;
}
