/*
 * Answers from the settings when they hold an id, and otherwise lets callers share one worker
 * request. The waiter list doubles as the "request running" flag: the caller that finds it empty
 * starts the request, later ones only join, and the answer empties it on the main thread.
 */
#include "model/AccountId.h"

#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"

#include "cVelmorMusic.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace velmor {

namespace {

struct Waiter {
    QPointer<QObject> context;
    std::function<void(int)> done;
};

// Main thread only: the callers waiting for the request under way; empty when none runs.
std::vector<Waiter> &waiters() {
    static auto *list = new std::vector<Waiter>; // never destroyed, like the callers it holds
    return *list;
}

} // namespace

int AccountId::stored() {
    return int(UserDefaults::standard().integerForKey(QStringLiteral("uid")));
}

void AccountId::fetch(const QString &token, QObject *context, std::function<void(int)> done) {
    if (const int uid = stored(); uid != 0) {
        if (done)
            done(uid);
        return;
    }
    std::vector<Waiter> &list = waiters();
    // Read before the push, which makes the list non-empty for everyone.
    const bool running = !list.empty();
    list.push_back({context, std::move(done)});
    if (running)
        return;
    OperationQueue().addOperation([tokenText = token.toUtf8()] {
        const int uid = c_velmor_music_get_uid(tokenText.constData());
        runOnMain([uid] {
            if (uid != 0)
                UserDefaults::standard().setInteger(uid, QStringLiteral("uid"));
            // The list is emptied before any callback runs, so a done that calls fetch() again
            // after a 0 starts a new request instead of growing the list being walked.
            std::vector<Waiter> answered = std::exchange(waiters(), {});
            for (Waiter &waiter : answered)
                if (waiter.context && waiter.done)
                    waiter.done(uid);
        });
    });
}

} // namespace velmor
