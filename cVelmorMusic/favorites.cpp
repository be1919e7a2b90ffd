// Liked tracks: the list of liked ids, then one track request per id. The per-track requests run
// a few at a time on helper threads, and their results are handed to the caller's callback in the
// list's order on the calling thread, so a long list costs a handful of round trips' time instead
// of one round trip per track.
#include "cVelmorMusic.h"
#include "errors.h"
#include "parsing.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A handful in flight: enough to hide the round trips, few enough not to flood the service.
std::atomic<size_t> g_requestsInFlight{6};

// What one nested request produced, waiting to be delivered in order.
struct NestedResult {
    bool done = false;
    std::vector<track_t *> tracks; // the by-id parser delivers at most one
    std::optional<std::string> error;
    cvm_failure_kind kind = cvm_failure_kind::other; // of the error, asked while it was lent
};

struct NestedBatch {
    std::vector<std::string> ids;
    const char *token = nullptr;
    const char *coverSize = nullptr;
    std::vector<NestedResult> results;
    std::atomic<size_t> next{0};
    std::mutex mutex; // guards results[*].done and the fields they publish
    std::condition_variable finished;
};

int collectTrack(void *userData, track_t *track, const char *error) {
    auto *slot = static_cast<NestedResult *>(userData);
    if (track)
        slot->tracks.push_back(track);
    if (error) {
        slot->error = error;
        // Asked here, while the nested request lends the text: the copy is delivered later.
        slot->kind = cvm_failure_mark::kindOf(error);
    }
    return 0;
}

void fetchOne(NestedBatch &batch, size_t index) {
    NestedResult local;
    try {
        const std::string &id = batch.ids[index];
        if (!cvm_is_safe_id(id.c_str(), false)) {
            local.error = cvm_unsafe_id_error("track id", id.c_str());
        } else {
            method_ctx_t nested{&local, reinterpret_cast<void *>(collectTrack), batch.coverSize,
                                batch.token, nullptr};
            std::string path = cvm_format("tracks/%s", id.c_str());
            cvm_run_method_json("GET", batch.token, nullptr, &nested, cvm_walk_track_by_id,
                                path.c_str(), {});
        }
    } catch (...) {
        // Out of memory on a helper thread: this entry fails, and the delivery still goes on.
        local.error.reset();
        local.error.emplace("can't allocate memory");
        local.kind = cvm_failure_kind::other;
    }
    {
        std::lock_guard lock(batch.mutex);
        local.done = true;
        batch.results[index] = std::move(local);
    }
    batch.finished.notify_all();
}

void fetchWorker(NestedBatch &batch) {
    for (size_t index = batch.next++; index < batch.ids.size(); index = batch.next++)
        fetchOne(batch, index);
}

void deliverInOrder(method_ctx_t *ctx, NestedBatch &batch) {
    auto callback = reinterpret_cast<track_cb_t>(ctx->callback);
    for (size_t index = 0; index < batch.ids.size(); ++index) {
        NestedResult result;
        {
            std::unique_lock lock(batch.mutex);
            batch.finished.wait(lock, [&] { return batch.results[index].done; });
            result = std::move(batch.results[index]);
        }
        for (track_t *track : result.tracks) {
            if (callback)
                callback(ctx->user_data, track, nullptr); // every liked track is delivered
            else
                c_velmor_music_track_free(track);
        }
        if (result.error && callback) {
            cvm_failure_mark mark(result.error->c_str(), result.kind);
            callback(ctx->user_data, nullptr, result.error->c_str());
        }
    }
}

void walkLikes(void *context, const cJSON *result, const char *error) {
    auto *ctx = static_cast<method_ctx_t *>(context);
    if (error)
        return cvm_report_track(context, error);
    NestedBatch batch;
    batch.token = ctx->token;
    batch.coverSize = ctx->cover_size;
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, cvm_array_member(cJSON_GetObjectItem(result, "library"), "tracks")) {
        const cJSON *id = cJSON_GetObjectItem(entry, "id");
        if (cJSON_IsString(id))
            batch.ids.emplace_back(id->valuestring);
    }
    if (batch.ids.empty())
        return;
    batch.results.resize(batch.ids.size());

    std::vector<std::thread> workers;
    size_t wanted = std::min(std::max<size_t>(1, g_requestsInFlight.load()), batch.ids.size());
    for (size_t i = 0; i < wanted; ++i) {
        try {
            workers.emplace_back(fetchWorker, std::ref(batch));
        } catch (...) {
            break; // fewer helpers; the calling thread makes up for none at all
        }
    }
    if (workers.empty())
        fetchWorker(batch);
    deliverInOrder(ctx, batch);
    for (auto &worker : workers)
        worker.join();
}

} // namespace

extern "C" void c_velmor_music_get_favorites_cb(void *context, const char *result,
                                                const char *error) {
    cvm_parse_result_text(context, result, error, walkLikes, cvm_report_track);
}

extern "C" int c_velmor_music_get_favorites(const char *token, const char *cover_size, int uid,
                                            void *user_data, track_cb_t callback) {
    return cvm_guard(-1, [&] {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), cover_size, token, nullptr};
        std::string path = cvm_format("users/%ld/likes/tracks", static_cast<long>(uid));
        return cvm_run_method_json("GET", token, nullptr, &ctx, walkLikes, path.c_str(), {});
    });
}

void cvm_set_favorites_requests_in_flight(size_t count) {
    g_requestsInFlight = count;
}
