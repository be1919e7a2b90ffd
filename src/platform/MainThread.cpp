#include "platform/MainThread.h"

#include "platform/Log.h"
#include "platform/OrderedCall.h"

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
    QMetaObject::invokeMethod(app, OrderedCall(std::move(fn)), Qt::QueuedConnection);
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
    // What the call did is seen by this thread once it returns; the key says so to the thread
    // sanitizer, which cannot see Qt's semaphore.
    const char ranOnMain = 0;
    QMetaObject::invokeMethod(app, OrderedCall([fn = std::move(fn), &ranOnMain] {
                                  fn();
                                  handOverReleased(&ranOnMain);
                              }),
                              Qt::BlockingQueuedConnection);
    handOverAcquired(&ranOnMain);
}

} // namespace velmor
