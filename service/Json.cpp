#include "Json.h"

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

} // namespace velmor::service
