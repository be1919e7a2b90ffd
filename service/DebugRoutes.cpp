#include "DebugRoutes.h"

#include "Envelope.h"

#include <cstdlib>

namespace velmor::service {

void addDebugRoutes(Router &router, StateStore &state, const Catalogue &catalogue, Faults &faults,
                    PlaylistReplies &playlistReplies) {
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
    // A playlist of the listener's own with the first N music tracks of the catalogue (again
    // from the start when N is more than there are), for benchmarks of big lists. Form fields
    // "tracks" (1 to 200000) and "title"; the reply is the playlist's uid and kind. Its reply is
    // printed here, as a real service has its stored playlists ready to send.
    router.add(
        "POST", "/debug/playlists/make", Access::Open,
        [&state, &catalogue, &playlistReplies](const Call &call, httplib::Response &response) {
            const std::string count = call.param("tracks");
            char *end = nullptr;
            const long tracks = std::strtol(count.c_str(), &end, 10);
            const size_t music = catalogue.musicTrackCount();
            if (count.empty() || *end || tracks < 1 || tracks > 200000 || music == 0)
                return replyError(response, 400, "validate", "tracks: 1 to 200000");
            const std::string title = call.param("title");
            PlaylistRecord made =
                state.createPlaylist(title.empty() ? "Big playlist" : title, "public");
            StateStore::TrackEdit insert;
            for (long i = 0; i < tracks; ++i)
                insert.ids.push_back(catalogue.tracks()[size_t(i) % music].id);
            if (std::optional<PlaylistRecord> filled = state.editTracks(made.kind, {insert}))
                playlistReplies.printedResult(*filled);
            Json result = jsonObject();
            putNumber(result.get(), "uid", made.uid);
            putNumber(result.get(), "kind", made.kind);
            replyResult(response, std::move(result));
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
