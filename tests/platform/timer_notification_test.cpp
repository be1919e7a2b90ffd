// Main-thread timers and notifications.
#include "WaitFor.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <atomic>
#include <memory>
#include <vector>

using namespace velmor;
using velmor::test::settle;
using velmor::test::waitFor;

// Drives timers and a notification center from the test's own thread, letting pending events run
// through waitFor() and settle(). waitFor() returns once its condition holds and so shows that
// something happened, while settle() lets a fixed time pass and shows that nothing more did. The
// counters are plain ints without locks, which relies on callbacks running on the thread that
// reads them. Weak pointers to captured objects tell when an action has been released.
TEST(Timer, OneShotFiresOnceAndEnds) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(
        0.02, [&] { ++fired; }, false);
    EXPECT_TRUE(timer->isValid());
    ASSERT_TRUE(waitFor([&] { return fired > 0; }));
    // Five times the 0.02 s interval, long enough for a wrongly repeated run to be counted.
    settle(100);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    timer->fire(); // already fired: nothing
    EXPECT_EQ(fired, 1);
}

TEST(Timer, FireRunsAOneShotAtOnceAndEndsIt) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(
        0.05, [&] { ++fired; }, false);
    // No events are handled between scheduling and this call, so the one run counted next comes
    // from fire() itself.
    timer->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    settle(150); // the schedule it had is gone with it
    EXPECT_EQ(fired, 1);
}

TEST(Timer, RepeatingTimerKeepsFiringUntilInvalidated) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(
        0.01, [&] { ++fired; }, true);
    ASSERT_TRUE(waitFor([&] { return fired >= 3; }));
    // Read right before fire(). Nothing handles events until the count is compared, so exactly one
    // run can be added.
    const int before = fired;
    timer->fire(); // an extra run that leaves the schedule alone
    EXPECT_EQ(fired, before + 1);
    EXPECT_TRUE(timer->isValid());
    // One of these three runs was the manual one, so at least two more must come from the
    // schedule.
    ASSERT_TRUE(waitFor([&] { return fired >= before + 3; }));
    timer->invalidate();
    const int atEnd = fired;
    settle(60);
    EXPECT_EQ(fired, atEnd);
    timer->fire();
    EXPECT_EQ(fired, atEnd);
}

// Regression: invalidating a repeating timer from its own action released the action while it
// still ran. After invalidate() the action touches only these globals: it checks that what it
// captured is still alive.
std::weak_ptr<Timer> g_selfInvalidating;
// Weak, so that watching the string does not keep it alive.
std::weak_ptr<std::string> g_capture;
int g_runs = 0;
bool g_captureAliveAfterInvalidate = false;

TEST(Timer, ARepeatingTimerMayInvalidateItselfFromItsAction) {
    // The action can be entered from the schedule or straight from fire(), and it must outlive its
    // own invalidate() on both ways.
    for (bool byFire : {false, true}) {
        g_runs = 0;
        g_captureAliveAfterInvalidate = false;
        auto captured = std::make_shared<std::string>(64, 'x');
        g_capture = captured;
        auto timer = Timer::scheduledTimer(
            0.01,
            [captured] {
                // The timer is found through a global weak pointer. Capturing the shared pointer
                // would make the timer and its action own each other.
                if (auto t = g_selfInvalidating.lock())
                    t->invalidate();
                g_captureAliveAfterInvalidate = !g_capture.expired();
                ++g_runs;
            },
            true);
        // Set before any event is handled or fire() is called, so the first run already finds its
        // timer.
        g_selfInvalidating = timer;
        // Leaves the copy inside the action as the only owner. From here on g_capture expires
        // exactly when the action is destroyed.
        captured.reset();
        if (byFire)
            timer->fire();
        else
            ASSERT_TRUE(waitFor([] { return g_runs != 0; }));
        EXPECT_EQ(g_runs, 1);
        EXPECT_TRUE(g_captureAliveAfterInvalidate);
        EXPECT_FALSE(timer->isValid());
        timer.reset();
        EXPECT_TRUE(g_capture.expired()); // and it goes once the action is done
    }
}

TEST(Timer, ScheduledTimerLivesWithoutItsHandleAndReleasesItsActionWhenDone) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    int fired = 0;
    Timer::scheduledTimer(
        0.01, [&fired, captured] { ++fired; }, false);
    // With this copy gone only the stored action holds the int, so a live watch shows that the
    // timer exists although its handle was dropped at once.
    captured.reset();
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(waitFor([&] { return fired == 1; }));
    EXPECT_TRUE(watch.expired());

    // A repeating timer whose action ends it from inside.
    std::shared_ptr<Timer> self;
    int runs = 0;
    self = Timer::scheduledTimer(
        0.01,
        [&] {
            // The first run leaves the timer going and the second ends it, so runs must stay at 2
            // through the five further intervals of settle(50).
            if (++runs == 2)
                self->invalidate();
        },
        true);
    ASSERT_TRUE(waitFor([&] { return !self->isValid(); }));
    settle(50);
    EXPECT_EQ(runs, 2);
}

TEST(NotificationCenter, DeliversByNameAndSenderOnTheMainThread) {
    NotificationCenter center;
    // Only the addresses matter: they serve as two distinct senders, and the values are never
    // read.
    int player = 0, otherPlayer = 0;
    std::vector<QString> fromPlayer, any;
    auto a = center.addObserver(
        QStringLiteral("finished"), &player, nullptr, [&](const Notification &n) {
            fromPlayer.push_back(n.userInfo.value(QStringLiteral("reason")).toString());
        });
    auto b = center.addObserver(QStringLiteral(""), nullptr, nullptr,
                                [&](const Notification &n) { any.push_back(n.name); });

    center.post(QStringLiteral("finished"), &player,
                {{QStringLiteral("reason"), QStringLiteral("0")}});
    EXPECT_EQ(fromPlayer, std::vector<QString>{QStringLiteral(
                              "0")}); // posted on the main thread: delivered in place
    center.post(QStringLiteral("finished"), &otherPlayer,
                {{QStringLiteral("reason"), QStringLiteral("1")}});
    center.post(QStringLiteral("started"), &player);
    EXPECT_EQ(fromPlayer, std::vector<QString>{QStringLiteral("0")});
    EXPECT_EQ(any, (std::vector<QString>{QStringLiteral("finished"), QStringLiteral("finished"),
                                         QStringLiteral("started")}));

    // From a worker: queued to the main thread, in the order posted.
    std::vector<bool> onMain;
    // Posted last by the worker. As posts arrive in order, the tick also tells that the 100 before
    // it have been delivered.
    auto c = center.addObserver(QStringLiteral("tick"), nullptr, nullptr,
                                [&](const Notification &) { onMain.push_back(isMainThread()); });
    OperationQueue queue;
    queue.addOperation([&] {
        for (int i = 0; i < 100; ++i)
            center.post(QStringLiteral("finished"), &player,
                        {{QStringLiteral("reason"), QString::number(i)}});
        center.post(QStringLiteral("tick"));
    });
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(waitFor([&] { return !onMain.empty(); }));
    EXPECT_EQ(onMain, std::vector<bool>{true});
    // One delivery from the main thread and 100 from the worker.
    ASSERT_EQ(fromPlayer.size(), 101u);
    // Shifted by one because element 0 is the earlier post: element 1 holds "0" and element 100
    // holds "99".
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(fromPlayer[i + 1], QString::number(i));
    // The callbacks refer to vectors declared after the center, which are destroyed before it.
    center.removeObserver(a);
    center.removeObserver(b);
    center.removeObserver(c);
}

TEST(NotificationCenter, RemovedObserversAndThoseOfDestroyedContextsHearNothing) {
    NotificationCenter center;
    int first = 0, second = 0, third = 0;
    // Declared ahead of both observers because the first callback captures it by reference. It
    // gets its real value below, before anything is posted.
    NotificationCenter::ObserverId secondId = 0;
    center.addObserver(QStringLiteral("n"), nullptr, nullptr, [&](const Notification &) {
        ++first;
        center.removeObserver(secondId); // removed while a delivery is under way
    });
    secondId = center.addObserver(QStringLiteral("n"), nullptr, nullptr,
                                  [&](const Notification &) { ++second; });
    auto context = std::make_unique<QObject>();
    center.addObserver(QStringLiteral("n"), nullptr, context.get(),
                       [&](const Notification &) { ++third; });

    center.post(QStringLiteral("n"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 1);
    // Destroying the context ends its observer without a removeObserver() call, so third stays at
    // 1.
    context.reset();
    // The first callback now removes an id that is already gone, which has to be harmless to the
    // delivery.
    center.post(QStringLiteral("n"));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(third, 1);
}
