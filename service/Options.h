// The command line of velmor-service.
#pragma once

#include "Accounts.h"
#include "Catalogue.h"
#include "OAuthPages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor::service {

struct Options {
    int port = -1;
    int untrustedPort = 0;
    std::string dataDir;
    uint64_t seed = 1;
    CatalogueSize size;
    int clips = 8;
    bool shortClips = false;
    int threads = 0; // 0: one per core, at least 8
    int tokenLifetimeSeconds = 365 * 86400;
    OAuthTimings oauth;
    CredentialOverrides credentials;
    std::vector<std::string> faults;
    bool quiet = false;
};

// Fills options from argv. Returns nothing to go on, otherwise the status to exit with (0 after
// --help, 2 after a usage error, which it has reported on stderr).
std::optional<int> parseOptions(int argc, char **argv, Options &options);
void printHelp();

} // namespace velmor::service
