// A PlayerBackend whose engine is the test: it records every call, and the test says when an
// entry opens, plays to its end or fails. It keeps the engine's contract where tests cannot
// drive it: load() and stop() report the end of the entry they replace or stop as a stop, as
// mpv does, and every event goes through the wake-up, so the owner drains it on the main thread
// as it would a real engine's.
#pragma once

#include "platform/PlayerBackend.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmor::test {

class ScriptedPlayerBackend final : public PlayerBackend {
  public:
    // Calls in order: "load <url> paused|playing", "pause", "resume", "stop", "seek <seconds>",
    // and with queuesNext "queue <url>", "clear queued", "play queued".
    std::vector<std::string> calls;
    // When set, the engine takes a queued entry (queueNext()); otherwise it refuses, as an
    // engine that queues nothing does, and records nothing for it.
    bool queuesNext = false;
    // When set, load() fails with this text.
    std::string refuseLoadWith;
    // The last volume the owner set; none before the first. Not among the calls, which list
    // the transport only.
    std::optional<double> volume;
    // When set, seeks land only when the test calls landSeek(); otherwise each lands (its
    // restart event goes out) as soon as it is asked for, as the engine's do for a cached file.
    bool holdSeeks = false;

    int64_t currentEntry() const { return m_current; }
    int64_t queuedEntry() const { return m_queued; }

    // The current entry opened: its duration is known and it plays unless paused.
    void open(double durationSeconds) {
        m_properties[Property::Duration] = durationSeconds;
        m_properties[Property::Position] = 0;
        m_properties[Property::CachedUntil] = 0;
        m_properties[Property::CachedToEnd] = 0;
        push(Event::of(Event::Kind::Loaded, m_current));
    }
    void setProperty(Property which, double value) {
        m_properties[which] = value;
        push(Event::propertyChanged(m_current, which, value));
    }
    // The current entry ends for this reason.
    void end(EndReason reason, std::string errorText = {}) {
        push(Event::ended(m_current, reason, std::move(errorText)));
        m_current = 0;
        m_properties.clear();
    }
    // The current entry plays to its end and the engine plays on into the queued one, if any.
    void endIntoQueued() {
        end(EndReason::Ended);
        if (m_queued) {
            m_current = std::exchange(m_queued, 0);
            push(Event::of(Event::Kind::Started, m_current));
        }
    }
    // Any event, for an entry of the test's choice.
    void push(Event event) {
        m_pending.push_back(std::move(event));
        if (m_wakeup)
            m_wakeup();
    }

    void setWakeup(std::function<void()> wakeup) override { m_wakeup = std::move(wakeup); }
    std::optional<int64_t> load(const std::string &url, bool startPaused,
                                std::string *error) override {
        calls.push_back("load " + url + (startPaused ? " paused" : " playing"));
        if (!refuseLoadWith.empty()) {
            *error = refuseLoadWith;
            return std::nullopt;
        }
        if (m_current)
            end(EndReason::Stopped);
        m_queued = 0;
        m_current = ++m_lastEntry;
        m_paused = startPaused;
        push(Event::of(Event::Kind::Started, m_current));
        return m_current;
    }
    std::optional<int64_t> queueNext(const std::string &url, std::string *error) override {
        if (!queuesNext)
            return PlayerBackend::queueNext(url, error);
        calls.push_back("queue " + url);
        m_queued = ++m_lastEntry;
        return m_queued;
    }
    void clearQueued() override {
        if (!queuesNext)
            return;
        calls.push_back("clear queued");
        m_queued = 0;
    }
    void playQueued() override {
        calls.push_back("play queued");
        if (!m_queued)
            return;
        if (m_current)
            end(EndReason::Stopped);
        m_current = std::exchange(m_queued, 0);
        push(Event::of(Event::Kind::Started, m_current));
    }
    void setPaused(bool paused) override {
        calls.push_back(paused ? "pause" : "resume");
        m_paused = paused;
    }
    void stop() override {
        calls.push_back("stop");
        m_queued = 0;
        if (m_current)
            end(EndReason::Stopped);
    }
    void seek(double seconds) override {
        calls.push_back("seek " + std::to_string(static_cast<int>(seconds)));
        m_properties[Property::Position] = seconds;
        if (!holdSeeks)
            landSeek();
    }
    // The engine is at the place sought: the position changes and audio restarts.
    void landSeek() {
        push(Event::propertyChanged(m_current, Property::Position,
                                    m_properties[Property::Position]));
        push(Event::of(Event::Kind::PlaybackRestart, m_current));
    }
    void setVolume(double value) override { volume = value; }
    std::optional<double> property(Property which) const override {
        if (which == Property::Paused)
            return m_paused ? 1.0 : 0.0;
        auto found = m_properties.find(which);
        if (found == m_properties.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<Event> drainEvents() override { return std::exchange(m_pending, {}); }

  private:
    std::function<void()> m_wakeup;
    std::vector<Event> m_pending;
    std::map<Property, double> m_properties;
    int64_t m_current = 0;
    int64_t m_queued = 0;
    int64_t m_lastEntry = 0;
    bool m_paused = false;
};

} // namespace velmor::test
