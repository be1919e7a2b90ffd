/*
 * Prints cJSON documents to text and reads values back from files and object members. The member
 * readers give the fallback for a null object too, since cJSON's lookups and type tests accept
 * null.
 */
#include "Json.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmor::service {

std::string printJson(const cJSON *item) {
    char *printed = cJSON_PrintUnformatted(item);
    if (!printed)
        return "null";
    std::string text(printed);
    // cJSON allocated this buffer, so it goes back through cJSON_free once copied.
    cJSON_free(printed);
    return text;
}

std::string stringMember(const cJSON *object, const char *name, const std::string &fallback) {
    const cJSON *member = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(member) ? std::string(member->valuestring) : fallback;
}

long long numberMember(const cJSON *object, const char *name, long long fallback) {
    const cJSON *member = cJSON_GetObjectItemCaseSensitive(object, name);
    // A number such as 1e400 parses to infinity, which clamp would turn into the maximum; it
    // counts as absent instead.
    if (!cJSON_IsNumber(member) || !std::isfinite(member->valuedouble))
        return fallback;
    // Clamped to the int range the callers use: a position of 1e300 is the end, not undefined.
    return static_cast<long long>(std::clamp(member->valuedouble, -2147483648.0, 2147483647.0));
}

Json readJsonFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    Json document = jsonParse(text.str());
    if (!document)
        throw std::runtime_error(path.string() + " is not JSON; move it away to start afresh");
    return document;
}

} // namespace velmor::service
