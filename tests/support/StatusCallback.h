// A status_cb_t for tests: collects the error texts it receives ("(null)" for none).
#pragma once

#include <string>
#include <vector>

namespace velmor::test {

struct Statuses {
    std::vector<std::string> errors;
};

inline void onStatus(void *data, const char *error) {
    static_cast<Statuses *>(data)->errors.push_back(error ? error : "(null)");
}

} // namespace velmor::test
