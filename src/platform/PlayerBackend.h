// The engine under MoviePlayerController: something that loads one media address at a time,
// plays, pauses and stops it, reports properties and hands back what happened as events.
//
// Threads: every member is called on the thread that owns the backend (the main thread), except
// the wake-up callable, which the backend calls from any thread of its own when events are
// waiting. The callable must not call back into the backend; it only arranges for
// drainEvents() to run on the owning thread.
//
// Entries: each load() makes a new entry with an id of its own, and every event names the entry
// it belongs to, so the owner can tell the end of a replaced entry from the end of the current
// one. One entry may wait behind the loaded one (queueNext()): the engine opens it ahead and,
// when the loaded entry ends, plays on into it without a gap (its Started event says so).
//
// This header is shared with the run-time loaded engine module: keep it free of Qt and of
// anything that needs a symbol from velmor_platform.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

class PlayerBackend {
  public:
    enum class EndReason {
        Ended,         // the end of the media was reached
        Stopped,       // stop(), or the entry was replaced by a later load()
        Quit,          // the engine shut down while the entry played
        Error,         // the entry could not be opened or failed while playing
        NoAudioOutput, // the sound output could not be opened (no device, no sound server)
        Redirect,      // the entry was a playlist; redirectEntryId plays in its place
    };

    enum class Property {
        Position,    // seconds from the start
        Duration,    // seconds
        CachedUntil, // seconds: how far the media has been read ahead
        CachedToEnd, // 1 when everything up to the end has been read, else 0
        Paused,      // 1 or 0
    };

    struct Event {
        enum class Kind {
            Started,         // the entry began loading
            Loaded,          // the entry is open and its duration is known
            PlaybackRestart, // audio runs (after loading or a seek), also while paused
            Ended,           // the entry's playback is over; see reason
            PropertyChanged, // property changed to value
        };
        Kind kind = Kind::Started;
        int64_t entryId = 0;
        EndReason reason = EndReason::Ended;
        std::string errorText;       // for EndReason::Error and NoAudioOutput
        int64_t redirectEntryId = 0; // for EndReason::Redirect
        Property property = Property::Position;
        std::optional<double> value; // for PropertyChanged; none when unavailable

        static Event of(Kind kind, int64_t entryId) {
            Event e;
            e.kind = kind;
            e.entryId = entryId;
            return e;
        }
        static Event ended(int64_t entryId, EndReason reason, std::string errorText = {},
                           int64_t redirectEntryId = 0) {
            Event e = of(Kind::Ended, entryId);
            e.reason = reason;
            e.errorText = std::move(errorText);
            e.redirectEntryId = redirectEntryId;
            return e;
        }
        static Event propertyChanged(int64_t entryId, Property property,
                                     std::optional<double> value) {
            Event e = of(Kind::PropertyChanged, entryId);
            e.property = property;
            e.value = value;
            return e;
        }
    };

    // What the stream and the engine are set up with; the backend takes it at creation.
    struct Options {
        std::string audioOutput = "auto";  // engine's audio output driver ("null" plays silently)
        std::string caFile;                // PEM file to trust for https; empty: the system's set
        std::string clientName = "Velmor"; // the stream's application name on the sound server
        // Further engine settings by name, applied last; measurements use them to send the
        // output to a file.
        std::vector<std::pair<std::string, std::string>> engineSettings;
    };

    virtual ~PlayerBackend() = default;

    // Called from any thread when events wait; see the header comment. Set before load().
    virtual void setWakeup(std::function<void()> wakeup) = 0;

    // Opens url (https or file), replacing whatever entry was loaded. Starts paused when asked.
    // Returns the new entry's id, or none with *error set when the engine refused the command.
    virtual std::optional<int64_t> load(const std::string &url, bool startPaused,
                                        std::string *error) = 0;
    // Puts url behind the loaded entry, in place of any entry queued before, to follow it
    // without a gap. Returns the queued entry's id; none when the engine refused it or queues
    // nothing (then the owner loads each entry itself).
    virtual std::optional<int64_t> queueNext(const std::string &url, std::string *error) {
        (void)url;
        *error = "this engine queues nothing";
        return std::nullopt;
    }
    // Forgets the queued entry, if any.
    virtual void clearQueued() {}
    // Ends the loaded entry now (it ends as Stopped) and plays the queued one.
    virtual void playQueued() {}
    virtual void setPaused(bool paused) = 0;
    // Ends the loaded entry and forgets the queued one.
    virtual void stop() = 0;
    // Seeks the loaded entry, playing or paused; a PlaybackRestart event follows once the
    // engine is at the new place.
    virtual void seek(double seconds) = 0;
    // Loudness of the engine's output, 0.0 (silent) to 1.0 (as recorded). It stays across
    // entries.
    virtual void setVolume(double volume) = 0;

    // The property's current value, none when the engine has none (nothing loaded).
    virtual std::optional<double> property(Property which) const = 0;

    // Returns and forgets every event that has arrived, in order. Never blocks.
    virtual std::vector<Event> drainEvents() = 0;
};

} // namespace velmor
