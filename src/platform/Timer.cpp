#include "platform/Timer.h"

#include "platform/MainThread.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velmor {

std::shared_ptr<Timer> Timer::scheduledTimer(double intervalSeconds, std::function<void()> action,
                                             bool repeats) {
    std::shared_ptr<Timer> timer(new Timer(intervalSeconds, std::move(action), repeats));
    timer->m_self = timer;
    timer->m_timer->start();
    return timer;
}

Timer::Timer(double intervalSeconds, std::function<void()> action, bool repeats)
    : m_timer(std::make_unique<QTimer>()), m_action(std::move(action)),
      m_intervalSeconds(std::max(0.0, intervalSeconds)), m_repeats(repeats) {
    Q_ASSERT(isMainThread());
    // Precise: the play reports and prefetches count in whole seconds, and a coarse timer may
    // drift by 5 % of its interval.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setSingleShot(!repeats);
    m_timer->setInterval(static_cast<int>(std::lround(m_intervalSeconds * 1000.0)));
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { timeout(); });
}

Timer::~Timer() {
    // The last reference may go inside the QTimer's own timeout signal, or on a worker that
    // held a handle: the QTimer is deleted later, on its own thread.
    m_timer->disconnect();
    m_timer.release()->deleteLater();
}

void Timer::timeout() {
    if (!m_isValid)
        return;
    if (m_repeats) {
        runRepeatingAction();
        return;
    }
    fire();
}

void Timer::fire() {
    if (!m_isValid)
        return;
    if (m_repeats) {
        runRepeatingAction();
        return;
    }
    // Ended before the action runs, so an action that asks the timer sees it done and a
    // nested fire() does nothing; the local reference keeps the timer alive meanwhile.
    std::shared_ptr<Timer> keep = m_self;
    std::function<void()> action = m_action;
    invalidate();
    if (action)
        action();
}

// The action may invalidate the timer, which lets go of the action: it runs from a copy, and the
// local reference keeps the timer alive until it returns.
void Timer::runRepeatingAction() {
    std::shared_ptr<Timer> keep = m_self;
    std::function<void()> action = m_action;
    if (action)
        action();
}

void Timer::invalidate() {
    if (!m_isValid)
        return;
    m_isValid = false;
    m_timer->stop();
    m_action = nullptr; // what the action captured goes now, as with a run loop's timer
    m_self.reset();     // may destroy this timer: nothing touches members after it
}

} // namespace velmor
