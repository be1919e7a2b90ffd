#include "platform/mpv/MpvBackend.h"

#include <mpv/client.h>

#include <clocale>
#include <cstring>

namespace velmor {

namespace {

// Observed properties are told apart by their reply id, which is the Property value.
struct ObservedProperty {
    PlayerBackend::Property property;
    const char *name;
    mpv_format format;
};
constexpr ObservedProperty kObserved[] = {
    {PlayerBackend::Property::Position, "time-pos", MPV_FORMAT_DOUBLE},
    {PlayerBackend::Property::Duration, "duration", MPV_FORMAT_DOUBLE},
    {PlayerBackend::Property::CachedUntil, "demuxer-cache-time", MPV_FORMAT_DOUBLE},
    {PlayerBackend::Property::Paused, "pause", MPV_FORMAT_FLAG},
};

PlayerBackend::EndReason endReason(int mpvReason) {
    switch (mpvReason) {
    case MPV_END_FILE_REASON_EOF:
        return PlayerBackend::EndReason::Ended;
    case MPV_END_FILE_REASON_STOP:
        return PlayerBackend::EndReason::Stopped;
    case MPV_END_FILE_REASON_QUIT:
        return PlayerBackend::EndReason::Quit;
    case MPV_END_FILE_REASON_REDIRECT:
        return PlayerBackend::EndReason::Redirect;
    default:
        return PlayerBackend::EndReason::Error;
    }
}

} // namespace

std::unique_ptr<MpvBackend> MpvBackend::create(const Options &options, std::string *error) {
    // mpv_create() refuses to start under a locale whose decimal mark is not a point, since it
    // parses and prints numbers with the C library; Qt reads numbers through QLocale, so the
    // process loses nothing by this.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv) {
        *error = "mpv_create failed";
        return nullptr;
    }
    std::unique_ptr<MpvBackend> backend(new MpvBackend(mpv));

    // An audio player only: none of mpv's own configuration, scripts, key bindings, on-screen
    // controller or web-video hook, no terminal output, no video or window. The core stays idle
    // between entries, and https is verified against the configured CA set (mpv's default does
    // not verify).
    //
    // Every address the engine opens is https, or a local file, which mpv reads itself: the
    // network streams and whatever a demuxer opens from them (playlist entries, segments) may
    // use only https and the TLS and TCP under it. The http client follows a redirect straight
    // to a TCP connection of its own, past that list, so it follows none: a redirect, to plain
    // http or anywhere, ends the entry as a playback error.
    const std::pair<const char *, std::string> settings[] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"terminal", "no"},
        {"vid", "no"},
        {"idle", "yes"},
        // One audio output for the whole queue: the next entry's samples follow the last ones
        // of the entry before without the output being closed and opened again, and the next
        // entry is opened (and read from the network) while the one before it plays out.
        {"gapless-audio", "yes"},
        {"prefetch-playlist", "yes"},
        {"ao", options.audioOutput.empty() ? std::string("auto") : options.audioOutput},
        {"audio-client-name", options.clientName},
        {"tls-verify", "yes"},
        {"stream-lavf-o", "protocol_whitelist=[https,tls,tcp],max_redirects=0"},
        {"demuxer-lavf-o", "protocol_whitelist=[https,tls,tcp]"},
    };
    for (const auto &[name, value] : settings) {
        if (int rc = mpv_set_option_string(mpv, name, value.c_str()); rc < 0) {
            *error = std::string("mpv option ") + name + "=" + value + ": " + mpv_error_string(rc);
            return nullptr;
        }
    }
    if (!options.caFile.empty()) {
        if (int rc = mpv_set_option_string(mpv, "tls-ca-file", options.caFile.c_str()); rc < 0) {
            *error = std::string("mpv option tls-ca-file: ") + mpv_error_string(rc);
            return nullptr;
        }
    }
    for (const auto &[name, value] : options.engineSettings) {
        if (int rc = mpv_set_option_string(mpv, name.c_str(), value.c_str()); rc < 0) {
            *error = "mpv option " + name + "=" + value + ": " + mpv_error_string(rc);
            return nullptr;
        }
    }
    if (int rc = mpv_initialize(mpv); rc < 0) {
        *error = std::string("mpv_initialize: ") + mpv_error_string(rc);
        return nullptr;
    }
    for (const auto &observed : kObserved)
        mpv_observe_property(mpv, static_cast<uint64_t>(observed.property), observed.name,
                             observed.format);
    // Warnings and errors describe why an entry failed: a refused certificate, a 404.
    mpv_request_log_messages(mpv, "warn");
    return backend;
}

MpvBackend::~MpvBackend() {
    // After this returns mpv runs no wake-up any more, so the owner may go away.
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    mpv_terminate_destroy(m_mpv);
}

void MpvBackend::onWakeup(void *self) {
    auto *backend = static_cast<MpvBackend *>(self);
    std::lock_guard lock(backend->m_wakeupMutex);
    if (backend->m_wakeup)
        backend->m_wakeup();
}

void MpvBackend::setWakeup(std::function<void()> wakeup) {
    {
        std::lock_guard lock(m_wakeupMutex);
        m_wakeup = std::move(wakeup);
    }
    mpv_set_wakeup_callback(m_mpv, &MpvBackend::onWakeup, this);
}

namespace {

// Runs loadfile with the given mode and returns the playlist entry id it made.
std::optional<int64_t> loadFile(mpv_handle *mpv, const std::string &url, const char *mode,
                                std::string *error) {
    const char *command[] = {"loadfile", url.c_str(), mode, nullptr};
    mpv_node result;
    if (int rc = mpv_command_ret(mpv, command, &result); rc < 0) {
        *error = std::string("loadfile: ") + mpv_error_string(rc);
        return std::nullopt;
    }
    std::optional<int64_t> entryId;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                entryId = result.u.list->values[i].u.int64;
        }
    }
    mpv_free_node_contents(&result);
    if (!entryId)
        *error = "loadfile returned no playlist entry id";
    return entryId;
}

} // namespace

std::optional<int64_t> MpvBackend::load(const std::string &url, bool startPaused,
                                        std::string *error) {
    int paused = startPaused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &paused);
    return loadFile(m_mpv, url, "replace", error); // replaces the whole playlist
}

// mpv's playlist holds at most the loaded entry and the queued one: playlist-clear keeps only
// the entry that plays, which also drops the entries played before it.
std::optional<int64_t> MpvBackend::queueNext(const std::string &url, std::string *error) {
    clearQueued();
    return loadFile(m_mpv, url, "append", error);
}

void MpvBackend::clearQueued() {
    const char *command[] = {"playlist-clear", nullptr};
    mpv_command(m_mpv, command);
}

void MpvBackend::playQueued() {
    const char *command[] = {"playlist-next", nullptr};
    mpv_command(m_mpv, command);
}

// Commands are synchronous: mpv may run a synchronous call ahead of queued asynchronous ones,
// which would let a stop clear the playlist after the load that follows it.
void MpvBackend::setPaused(bool paused) {
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvBackend::stop() {
    const char *command[] = {"stop", nullptr};
    mpv_command(m_mpv, command);
}

void MpvBackend::seek(double seconds) {
    mpv_set_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds);
}

// mpv's volume is a percentage (above 100 amplifies); it belongs to the core, not to the entry,
// so it holds across loads.
void MpvBackend::setVolume(double volume) {
    double percent = volume * 100.0;
    mpv_set_property(m_mpv, "volume", MPV_FORMAT_DOUBLE, &percent);
}

std::optional<double> MpvBackend::property(Property which) const {
    switch (which) {
    case Property::CachedToEnd: {
        mpv_node state;
        if (mpv_get_property(m_mpv, "demuxer-cache-state", MPV_FORMAT_NODE, &state) < 0)
            return std::nullopt;
        std::optional<double> cachedToEnd;
        if (state.format == MPV_FORMAT_NODE_MAP) {
            for (int i = 0; i < state.u.list->num; ++i) {
                if (std::strcmp(state.u.list->keys[i], "eof-cached") == 0 &&
                    state.u.list->values[i].format == MPV_FORMAT_FLAG)
                    cachedToEnd = state.u.list->values[i].u.flag ? 1.0 : 0.0;
            }
        }
        mpv_free_node_contents(&state);
        return cachedToEnd;
    }
    case Property::Paused: {
        int flag = 0;
        if (mpv_get_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag) < 0)
            return std::nullopt;
        return flag ? 1.0 : 0.0;
    }
    default:
        for (const auto &observed : kObserved) {
            if (observed.property != which)
                continue;
            double value = 0;
            if (mpv_get_property(m_mpv, observed.name, MPV_FORMAT_DOUBLE, &value) < 0)
                return std::nullopt;
            return value;
        }
        return std::nullopt;
    }
}

std::vector<PlayerBackend::Event> MpvBackend::drainEvents() {
    std::vector<Event> out;
    for (;;) {
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        translate(*event, out);
    }
    // mpv hands log messages out of band, often after the end event they explain.
    for (Event &e : out) {
        if (e.kind == Event::Kind::Ended &&
            (e.reason == EndReason::Error || e.reason == EndReason::NoAudioOutput) &&
            !m_entryMessage.empty() && e.entryId == m_startedEntryId)
            e.errorText += " (" + m_entryMessage + ")";
    }
    return out;
}

void MpvBackend::translate(const mpv_event &event, std::vector<Event> &out) {
    Event e;
    e.entryId = m_startedEntryId;
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        m_startedEntryId = static_cast<mpv_event_start_file *>(event.data)->playlist_entry_id;
        m_entryMessage.clear();
        e.kind = Event::Kind::Started;
        e.entryId = m_startedEntryId;
        break;
    case MPV_EVENT_FILE_LOADED:
        e.kind = Event::Kind::Loaded;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        e.kind = Event::Kind::PlaybackRestart;
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<mpv_event_end_file *>(event.data);
        e.kind = Event::Kind::Ended;
        e.entryId = end->playlist_entry_id;
        e.reason = endReason(end->reason);
        if (e.reason == EndReason::Error) {
            // The file is not at fault when the sound output cannot be opened: every file would
            // fail the same way.
            if (end->error == MPV_ERROR_AO_INIT_FAILED)
                e.reason = EndReason::NoAudioOutput;
            e.errorText = mpv_error_string(end->error); // the cause is added by drainEvents()
        } else if (e.reason == EndReason::Redirect) {
            e.redirectEntryId = end->playlist_insert_id;
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *change = static_cast<mpv_event_property *>(event.data);
        e.kind = Event::Kind::PropertyChanged;
        e.property = static_cast<Property>(event.reply_userdata);
        if (change->format == MPV_FORMAT_DOUBLE)
            e.value = *static_cast<double *>(change->data);
        else if (change->format == MPV_FORMAT_FLAG)
            e.value = *static_cast<int *>(change->data) ? 1.0 : 0.0;
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        // The first complaint about an entry names the cause; what follows repeats it.
        if (!m_entryMessage.empty())
            return;
        const auto *message = static_cast<mpv_event_log_message *>(event.data);
        m_entryMessage = std::string(message->prefix) + ": " + message->text;
        while (!m_entryMessage.empty() && m_entryMessage.back() == '\n')
            m_entryMessage.pop_back();
        return;
    }
    default:
        return;
    }
    out.push_back(std::move(e));
}

} // namespace velmor
