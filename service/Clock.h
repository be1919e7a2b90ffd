// The service's clock: whole seconds of UTC calendar time, for token lifetimes, signed addresses
// and the time stamps of play reports.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace velmor::service {

inline long long nowUnix() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A moment in UTC as strftime writes it with format.
inline std::string utcText(long long unixSeconds, const char *format) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    return std::strftime(text, sizeof text, format, &tm) ? std::string(text) : std::string();
}

// "2024-03-05T07:08:09+00:00", as the service's replies carry times.
inline std::string isoTime(long long unixSeconds) {
    return utcText(unixSeconds, "%Y-%m-%dT%H:%M:%S+00:00");
}

} // namespace velmor::service
