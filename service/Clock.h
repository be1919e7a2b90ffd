// The service's clock: whole seconds of UTC calendar time, for token lifetimes, signed addresses
// and the time stamps of play reports.
#pragma once

#include <chrono>

namespace velmor::service {

inline long long nowUnix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace velmor::service
