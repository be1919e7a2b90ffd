// Where the stand-in service's executable is, for test folders whose build does not name it:
// VELMOR_SERVICE_BINARY in the environment, or else the build tree's service folder seen from
// the running test (tests/<layer>/<test> beside service/velmor-service).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmor::test {

inline std::string serviceBinaryPath() {
    if (const char *given = std::getenv("VELMOR_SERVICE_BINARY"); given && *given)
        return given;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path().parent_path() / "service" / "velmor-service").string();
}

} // namespace velmor::test

#ifndef VELMOR_SERVICE_BINARY
#define VELMOR_SERVICE_BINARY velmor::test::serviceBinaryPath()
#endif
