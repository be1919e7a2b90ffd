#include "DebugRoutes.h"

#include "Envelope.h"

namespace velmor::service {

void addDebugRoutes(Router &router, StateStore &state, Faults &faults) {
    router.add("GET", "/debug/health", Access::Open, [](const Call &, httplib::Response &response) {
        replyResult(response, Json(cJSON_CreateString("ok")));
    });
    router.add("GET", "/debug/reports", Access::Open,
               [&state](const Call &, httplib::Response &response) {
                   replyResult(response, state.reportsJson());
               });
    router.add("GET", "/debug/likes", Access::Open,
               [&state](const Call &, httplib::Response &response) {
                   replyResult(response, state.likesJson());
               });
    router.add("GET", "/debug/playlists", Access::Open,
               [&state](const Call &, httplib::Response &response) {
                   replyResult(response, state.playlistsJson());
               });
    router.add("GET", "/debug/faults", Access::Open,
               [&faults](const Call &, httplib::Response &response) {
                   replyResult(response, faults.describe());
               });
    // Form field "rule", in the syntax of --fault.
    router.add("POST", "/debug/faults", Access::Open,
               [&faults](const Call &call, httplib::Response &response) {
                   std::string error;
                   std::optional<FaultRule> rule = parseFaultRule(call.param("rule"), error);
                   if (!rule || !faults.add(std::move(*rule), error))
                       return replyError(response, 400, "validate", error);
                   replyResult(response, faults.describe());
               });
    router.add("POST", "/debug/faults/clear", Access::Open,
               [&faults](const Call &, httplib::Response &response) {
                   faults.clear();
                   replyResult(response, faults.describe());
               });
}

} // namespace velmor::service
