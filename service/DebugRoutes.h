// Read-back and control paths for tests, benchmarks and the demo: the stored state, the fault
// rules, and big playlists made on request.
// They need no token and are never faulted; the service listens on loopback only.
#pragma once

#include "Faults.h"
#include "PlaylistReplies.h"
#include "Router.h"
#include "StateStore.h"

namespace velmor::service {

void addDebugRoutes(Router &router, StateStore &state, const Catalogue &catalogue, Faults &faults,
                    PlaylistReplies &playlistReplies);

} // namespace velmor::service
