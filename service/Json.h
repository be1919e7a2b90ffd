// Thin ownership helpers over cJSON for building replies and reading state files.
#pragma once

#include <cjson/cJSON.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velmor::service {

struct JsonDeleter {
    void operator()(cJSON *item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

inline Json jsonObject() {
    return Json(cJSON_CreateObject());
}
inline Json jsonArray() {
    return Json(cJSON_CreateArray());
}
inline Json jsonParse(const std::string &text) {
    return Json(cJSON_ParseWithLength(text.data(), text.size()));
}

// Hands ownership of value to parent under name (objects) or at the end (arrays).
inline void put(cJSON *parent, const char *name, Json value) {
    cJSON_AddItemToObject(parent, name, value.release());
}
inline void append(cJSON *array, Json value) {
    cJSON_AddItemToArray(array, value.release());
}

inline void putString(cJSON *parent, const char *name, const std::string &value) {
    cJSON_AddItemToObject(parent, name, cJSON_CreateString(value.c_str()));
}
inline void putNumber(cJSON *parent, const char *name, double value) {
    cJSON_AddNumberToObject(parent, name, value);
}
inline void putBool(cJSON *parent, const char *name, bool value) {
    cJSON_AddBoolToObject(parent, name, value);
}

std::string printJson(const cJSON *item);

// The JSON document in a file of the data folder; none when the file is absent. A file that is
// not JSON throws: the service stops rather than start over and lose what the file held.
Json readJsonFile(const std::filesystem::path &path);

// Member readers that tolerate absent or mistyped members.
std::string stringMember(const cJSON *object, const char *name, const std::string &fallback = {});
long long numberMember(const cJSON *object, const char *name, long long fallback = 0);

} // namespace velmor::service
