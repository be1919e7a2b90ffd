#pragma once

// Timers on the main thread's event loop, repeating or one-shot.
//
// A scheduled timer keeps itself alive until it is invalidated, as a run loop keeps its
// timers: dropping the returned handle does not stop it. A one-shot timer invalidates itself
// when it fires. fire() runs the action at once: a one-shot that has not fired yet then ends;
// a repeating one keeps its schedule; an invalidated timer does nothing.
//
// Threads: main thread only (creation, fire, invalidate, and the action runs there).
#include <functional>
#include <memory>

class QTimer;

namespace velmor {

class Timer {
  public:
    static std::shared_ptr<Timer> scheduledTimer(double intervalSeconds,
                                                 std::function<void()> action, bool repeats);
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    void fire();
    void invalidate();
    bool isValid() const { return m_isValid; }
    double timeInterval() const { return m_intervalSeconds; }
    bool repeats() const { return m_repeats; }

  private:
    Timer(double intervalSeconds, std::function<void()> action, bool repeats);
    void timeout();
    void runRepeatingAction();

    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_action;
    double m_intervalSeconds;
    bool m_repeats;
    bool m_isValid = true;
    std::shared_ptr<Timer> m_self; // the event loop's reference while the timer is valid
};

} // namespace velmor
