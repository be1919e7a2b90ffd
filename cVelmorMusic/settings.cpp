// Settings of the library: compiled-in defaults, overridden once by the environment at first
// use and then by c_velmor_set_setting().
#include "cVelmorSettings.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct SettingInfo {
    const char *envName;
    const char *defaultValue;
};

constexpr std::array<SettingInfo, 6> kSettings = {{
    {"VELMOR_API_BASE", VELMOR_DEFAULT_API_BASE},
    {"VELMOR_OAUTH_HOST", VELMOR_DEFAULT_OAUTH_HOST},
    {"VELMOR_CLIENT_ID", VELMOR_DEFAULT_CLIENT_ID},
    {"VELMOR_CLIENT_SECRET", ""},
    {"VELMOR_CA_FILE", VELMOR_DEFAULT_CA_FILE},
    {"VELMOR_TOKEN_HOSTS", ""},
}};

bool isClientId(const char *value) {
    size_t n = 0;
    for (; value[n]; ++n) {
        char c = value[n];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return n == 32;
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// One entry of the token hosts: a host name, ".domain", or an IPv6 address in brackets.
bool isTokenHost(const std::string &entry) {
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') {
        for (size_t i = 1; i + 1 < entry.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(entry[i])) && entry[i] != ':' &&
                entry[i] != '.')
                return false;
        return true;
    }
    bool hasLabel = false;
    for (char c : entry) {
        if (!isHostCharacter(c))
            return false;
        hasLabel = hasLabel || c != '.';
    }
    return hasLabel;
}

// A list separated by commas; blanks around the entries and empty entries are allowed.
bool isTokenHostList(const char *value) {
    std::string list = value;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(',', start);
        std::string entry =
            list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t first = entry.find_first_not_of(" \t"), last = entry.find_last_not_of(" \t");
        if (first != std::string::npos && !isTokenHost(entry.substr(first, last - first + 1)))
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

const char *refusalReason(c_velmor_setting_t which, const char *value) {
    if (!value)
        return "no value";
    if (which == C_VELMOR_API_BASE) {
        if (std::strncmp(value, "https://", 8) != 0 || !value[8])
            return "not an https address";
    }
    if (which == C_VELMOR_CLIENT_ID && !isClientId(value))
        return "not 32 lowercase hexadecimal digits";
    if (which == C_VELMOR_OAUTH_HOST && (!*value || std::strpbrk(value, "/?#@ ")))
        return "not a host name";
    if (which == C_VELMOR_TOKEN_HOSTS && !isTokenHostList(value))
        return "not a list of host names separated by commas";
    return nullptr;
}

// Values are never freed while the process runs: a text handed out by c_velmor_get_setting()
// stays readable for a thread that took it just before another thread set a new value. Settings
// change a handful of times per process, so the retired copies cost nothing worth reclaiming.
struct Store {
    std::mutex mutex; // guards current and retired
    std::array<const std::string *, kSettings.size()> current{};
    std::vector<std::unique_ptr<std::string>> retired;

    void put(size_t index, const char *value) {
        retired.push_back(std::make_unique<std::string>(value));
        current[index] = retired.back().get();
    }
};

Store &store() {
    static Store *s = [] {
        auto *fresh = new Store;
        for (size_t i = 0; i < kSettings.size(); ++i) {
            fresh->put(i, kSettings[i].defaultValue);
            const char *env = std::getenv(kSettings[i].envName);
            if (!env)
                continue;
            if (const char *why = refusalReason(static_cast<c_velmor_setting_t>(i), env))
                std::fprintf(stderr, "cVelmorMusic: ignoring %s: %s\n", kSettings[i].envName, why);
            else
                fresh->put(i, env);
        }
        return fresh;
    }();
    return *s;
}

std::atomic<long> g_connectTimeoutSeconds{15};
std::atomic<long> g_stallTimeoutSeconds{60};
std::atomic<long long> g_maxReplyBytes{64LL * 1024 * 1024};

} // namespace

extern "C" int c_velmor_set_setting(c_velmor_setting_t which, const char *value) {
    auto index = static_cast<size_t>(which);
    if (index >= kSettings.size())
        return -1;
    try {
        if (const char *why = refusalReason(which, value)) {
            std::fprintf(stderr, "cVelmorMusic: refusing %s: %s\n", kSettings[index].envName, why);
            return -1;
        }
        Store &s = store();
        std::lock_guard lock(s.mutex);
        s.put(index, value);
        return 0;
    } catch (...) {
        return -1; // out of memory: the setting stays as it was
    }
}

extern "C" const char *c_velmor_get_setting(c_velmor_setting_t which) {
    auto index = static_cast<size_t>(which);
    if (index >= kSettings.size())
        return "";
    try {
        Store &s = store();
        std::lock_guard lock(s.mutex);
        return s.current[index]->c_str();
    } catch (...) {
        return ""; // the store could not be made
    }
}

extern "C" void c_velmor_set_limits(long connect_timeout_seconds, long stall_timeout_seconds,
                                    long long max_reply_bytes) {
    if (connect_timeout_seconds > 0)
        g_connectTimeoutSeconds = connect_timeout_seconds;
    if (stall_timeout_seconds > 0)
        g_stallTimeoutSeconds = stall_timeout_seconds;
    if (max_reply_bytes > 0)
        g_maxReplyBytes = max_reply_bytes;
}

extern "C" long c_velmor_connect_timeout_seconds(void) {
    return g_connectTimeoutSeconds;
}
extern "C" long c_velmor_stall_timeout_seconds(void) {
    return g_stallTimeoutSeconds;
}
extern "C" long long c_velmor_max_reply_bytes(void) {
    return g_maxReplyBytes;
}
