// PlayerBackend over libmpv. Lives in the run-time loaded module only: nothing else links
// libmpv.
#pragma once

#include "platform/PlayerBackend.h"

#include <memory>
#include <mutex>

struct mpv_handle;
struct mpv_event;

namespace velmor {

class MpvBackend final : public PlayerBackend {
  public:
    // Creates and starts an mpv core for audio only. Null with *error set when mpv refuses.
    static std::unique_ptr<MpvBackend> create(const Options &options, std::string *error);
    ~MpvBackend() override;
    MpvBackend(const MpvBackend &) = delete;
    MpvBackend &operator=(const MpvBackend &) = delete;

    void setWakeup(std::function<void()> wakeup) override;
    std::optional<int64_t> load(const std::string &url, bool startPaused,
                                std::string *error) override;
    std::optional<int64_t> queueNext(const std::string &url, std::string *error) override;
    void clearQueued() override;
    void playQueued() override;
    void setPaused(bool paused) override;
    void stop() override;
    void seek(double seconds) override;
    void setVolume(double volume) override;
    std::optional<double> property(Property which) const override;
    std::vector<Event> drainEvents() override;

  private:
    explicit MpvBackend(mpv_handle *mpv) : m_mpv(mpv) {}
    static void onWakeup(void *self); // on one of mpv's threads
    void translate(const mpv_event &event, std::vector<Event> &out);

    mpv_handle *m_mpv;
    int64_t m_startedEntryId =
        0; // the entry of the last start-file event: mpv's later events name none
    std::string m_entryMessage; // the first warning mpv logged about that entry

    std::mutex m_wakeupMutex; // guards m_wakeup, which mpv's threads read
    std::function<void()> m_wakeup;
};

} // namespace velmor
