// Read-back and control paths for tests and the demo: the stored state, and the fault rules.
// They need no token and are never faulted; the service listens on loopback only.
#pragma once

#include "Faults.h"
#include "Router.h"
#include "StateStore.h"

namespace velmor::service {

void addDebugRoutes(Router &router, StateStore &state, Faults &faults);

} // namespace velmor::service
