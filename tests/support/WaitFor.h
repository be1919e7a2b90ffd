// Runs the main thread's event loop until a condition holds or a time-out passes. For tests
// whose results arrive through queued calls and signals.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace velmor::test {

template <typename Condition> bool waitFor(Condition condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Lets queued calls and late signals arrive for a while, for tests that check that something
// does not happen.
inline void settle(int ms) {
    waitFor([] { return false; }, ms);
}

} // namespace velmor::test
