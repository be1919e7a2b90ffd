// Play reports: who played which track, for how long, under which play id, and when.
#include "alloc.h"
#include "cVelmorMusic.h"
#include "parsing.h"
#include "uuid4.h"

#include <ctime>
#include <string>

namespace {

// The report's context: the caller's, and whether the service took the report. Only a reply with
// a result counts as taken: "json with no result" returns 0 from the runner after the callback has
// been told the error, and no transfer handle returns 0 with nothing sent.
struct ReportContext {
    method_ctx_t method;
    bool accepted = false;
};

void takeReportReply(void *context, const cJSON *result, const char *error) {
    auto *report = static_cast<ReportContext *>(context);
    if (error)
        cvm_report_status(&report->method, error);
    else if (result)
        report->accepted = true;
}

} // namespace

// The client's clock as the service wants it: UTC, colons already percent-encoded, no milliseconds.
std::string cvm_report_time_text(time_t now) {
    tm utc{};
    gmtime_r(&now, &utc);
    return cvm_format("%04d-%02d-%02dT%02d%%3A%02d%%3A%02d.000Z", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

extern "C" void c_velmor_music_post_current_cb(void *context, const char *result,
                                               const char *error) {
    (void)result;
    cvm_guarded([&] {
        if (error)
            cvm_report_status(context, error);
    });
}

extern "C" char *c_velmor_music_post_current(const char *token, const char *play_id,
                                             const char *track_id, int track_length_seconds,
                                             int total_played_seconds, int uid, void *user_data,
                                             status_cb_t callback) {
    return cvm_guard<char *>(nullptr, [&]() -> char * {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), nullptr, token, nullptr};
        if (!cvm_is_safe_id(track_id, false)) {
            cvm_report_status(&ctx, cvm_unsafe_id_error("track id", track_id).c_str());
            return nullptr;
        }
        if (play_id && !cvm_is_safe_id(play_id, false)) {
            cvm_report_status(&ctx, cvm_unsafe_id_error("play id", play_id).c_str());
            return nullptr;
        }
        char *generated = nullptr;
        if (!play_id) {
            generated = static_cast<char *>(cvm_malloc(37));
            if (!generated) {
                cvm_report_status(&ctx, "can't allocate memory");
                return nullptr;
            }
            uuid4_state_t state;
            uuid4_t uuid;
            uuid4_seed(&state);
            uuid4_gen(&state, &uuid);
            if (!uuid4_to_s(&uuid, generated, 37)) {
                cvm_free(generated);
                cvm_report_status(&ctx, "can't generate uuid");
                return nullptr;
            }
            play_id = generated;
        }
        int status = -1;
        try {
            std::string now = cvm_report_time_text(std::time(nullptr));
            std::string body = cvm_format(
                "from=cVelmorMusic&uid=%ld&track-id=%s&play-id=%s&track-length-seconds=%d"
                "&total-played-seconds=%d&client-now=%s&timestamp=%s",
                static_cast<long>(uid), track_id, play_id, track_length_seconds,
                total_played_seconds, now.c_str(), now.c_str());
            ReportContext report{ctx};
            status = cvm_run_method_json("POST", token, body.c_str(), &report, takeReportReply,
                                         "play-audio", {});
            if (!report.accepted)
                status = -1;
        } catch (...) {
        }
        if (status == 0)
            return generated;
        cvm_free(generated);
        return nullptr;
    });
}
