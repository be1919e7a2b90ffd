#include "Json.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmor::service {

std::string printJson(const cJSON *item) {
    char *printed = cJSON_PrintUnformatted(item);
    if (!printed)
        return "null";
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

std::string stringMember(const cJSON *object, const char *name, const std::string &fallback) {
    const cJSON *member = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(member) ? std::string(member->valuestring) : fallback;
}

long long numberMember(const cJSON *object, const char *name, long long fallback) {
    const cJSON *member = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsNumber(member) ? static_cast<long long>(member->valuedouble) : fallback;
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
