#include "MainThread.h"

#include "Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace velmor {

bool isMainThread() {
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!fn)
        return;
    if (!app) {
        qCDebug(lcVelmor, "hand-over to the main thread dropped: no application");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnMainAndWait(std::function<void()> fn) {
    if (!fn)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qCDebug(lcVelmor, "hand-over to the main thread dropped: no application");
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // A blocking queued call waits on a semaphore that Qt also releases when the event is
    // discarded unrun (the application going away), so a worker never waits for ever here.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::BlockingQueuedConnection);
}

} // namespace velmor
