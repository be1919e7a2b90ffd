// Work queues and the main-thread hand-over: cancellation, ownership, ordering and the
// promise that queues cost no threads of their own.
#include "WaitFor.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmor;
using velmor::test::waitFor;
using namespace std::chrono_literals;

namespace {

// A door that worker operations wait at until the test opens it; waits time out so that a
// fault fails the test instead of hanging it.
class Gate {
  public:
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitOpen() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Counts arrivals and lets the test wait until n have arrived.
class Counter {
  public:
    void arrive() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool waitFor(int n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_count >= n; });
    }
    int count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

int threadsOfProcess() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

} // namespace

TEST(OperationQueue, CancelDropsWaitingOperationsAndLetsRunningOnesFinish) {
    // Occupy every thread of the network lane, so that further operations must wait.
    const int lanes = OperationQueue::maxThreadsOfLane(Lane::Network);
    OperationQueue busy(Lane::Network);
    OperationQueue other(Lane::Network);
    Gate release;
    Counter started, finished;
    std::atomic<int> waitingRan{0}, otherRan{0};
    for (int i = 0; i < lanes; ++i)
        busy.addOperation([&] {
            started.arrive();
            release.waitOpen();
            finished.arrive();
        });
    ASSERT_TRUE(started.waitFor(lanes));
    for (int i = 0; i < 5; ++i)
        busy.addOperation([&] { ++waitingRan; });
    for (int i = 0; i < 3; ++i)
        other.addOperation([&] { ++otherRan; });
    EXPECT_EQ(busy.operationCount(), lanes + 5);

    busy.cancelAllOperations();
    EXPECT_EQ(busy.operationCount(), lanes); // the running ones still count
    release.open();
    busy.waitUntilAllOperationsAreFinished();
    other.waitUntilAllOperationsAreFinished();

    EXPECT_EQ(finished.count(), lanes);
    EXPECT_EQ(waitingRan.load(), 0);
    EXPECT_EQ(otherRan.load(), 3); // cancelling one queue leaves the others on the lane alone
    EXPECT_EQ(busy.operationCount(), 0);

    // A cancelled queue takes new work.
    busy.addOperation([&] { ++waitingRan; });
    busy.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(waitingRan.load(), 1);
}

TEST(OperationQueue, OperationsOfOneQueueRunAtTheSameTime) {
    OperationQueue queue;
    Counter arrived;
    std::atomic<bool> bothSeen{true};
    for (int i = 0; i < 2; ++i)
        queue.addOperation([&] {
            arrived.arrive();
            if (!arrived.waitFor(2)) // each waits for the other: only concurrent runs get past
                bothSeen = false;
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(bothSeen.load());
}

TEST(OperationQueue, QueueWithoutOwnerRunsItsWorkAndThenGoesAway) {
    Gate gate;
    std::atomic<bool> ran{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        OperationQueue queue;
        queue.addOperation([&, token] {
            gate.waitOpen();
            ran = true;
        });
    } // the only handle is gone before the operation could even start
    token.reset();
    gate.open();
    EXPECT_TRUE(waitFor([&] { return ran.load() && watch.expired(); }));
}

// The start holds the screens' first work back until the window is shown.
TEST(OperationQueue, WorkAddedWhileHeldStartsOnlyOnceReleased) {
    OperationQueue::holdNewWork();
    OperationQueue loads;
    OperationQueue transfers(Lane::Network);
    Counter ran;
    loads.addOperation([&] { ran.arrive(); });
    loads.addOperation([&] { ran.arrive(); });
    transfers.addOperation([&] { ran.arrive(); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ran.count(), 0);
    EXPECT_EQ(loads.operationCount(), 2);
    loads.cancelAllOperations(); // a load cancelled while held never runs
    loads.addOperation([&] { ran.arrive(); });

    OperationQueue::releaseHeldWork();
    EXPECT_TRUE(ran.waitFor(2));
    loads.waitUntilAllOperationsAreFinished();
    transfers.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.count(), 2);

    // Released, new work starts at once again.
    loads.addOperation([&] { ran.arrive(); });
    EXPECT_TRUE(ran.waitFor(3));
}

TEST(OperationQueue, QuitLetsHeldWorkRunInsteadOfWaitingForIt) {
    OperationQueue::holdNewWork();
    std::atomic<bool> ran{false};
    OperationQueue().addOperation([&] { ran = true; });
    EXPECT_TRUE(OperationQueue::waitForAllLanes(5000));
    EXPECT_TRUE(ran.load());
}

// Regression: waiting for the lanes at quit ended their threads, and Qt's detached threads went
// on with their thread-exit cleanups (the TLS library's) while the process's exit freed the same
// state; one run in a few hundred died of heap corruption after its last test had passed.
TEST(OperationQueue, WaitingForTheLanesAtQuitLeavesTheirThreadsAlive) {
    // Every thread of both lanes busy at once, so each has worked just now and none reaches its
    // idle expiry during the test, whatever earlier tests left.
    for (Lane lane : {Lane::Default, Lane::Network}) {
        const int width = OperationQueue::maxThreadsOfLane(lane);
        Counter running;
        Gate gate;
        OperationQueue queue(lane);
        for (int i = 0; i < width; ++i)
            queue.addOperation([&] {
                running.arrive();
                gate.waitOpen();
            });
        ASSERT_TRUE(running.waitFor(width));
        gate.open();
        queue.waitUntilAllOperationsAreFinished();
    }
    const int threads = threadsOfProcess();
    EXPECT_TRUE(OperationQueue::waitForAllLanes(5000));
    // Ended threads leave the process within milliseconds; the survivors idle for 15 s.
    waitFor([&] { return threadsOfProcess() < threads; }, 500);
    EXPECT_EQ(threadsOfProcess(), threads);
}

TEST(OperationQueue, TenThousandQueuesOwnNoThreads) {
    // A sanitizer's runtime starts a helper thread of its own along with the first other one:
    // one thread started and ended first keeps that out of the count.
    std::thread([] {}).join();
    const int before = threadsOfProcess();
    std::vector<OperationQueue> queues(10000);
    EXPECT_EQ(threadsOfProcess(), before);

    std::atomic<int> ran{0}, peak{0};
    for (auto &queue : queues)
        queue.addOperation([&] {
            int now = threadsOfProcess();
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            ++ran;
        });
    for (auto &queue : queues)
        queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 10000);
    EXPECT_LE(peak.load(), before + OperationQueue::maxThreadsOfLane(Lane::Default));
}

TEST(MainThread, HandOversFromOneWorkerArriveInOrder) {
    std::vector<int> seen; // touched on the main thread only
    std::atomic<bool> done{false};
    std::atomic<bool> waitedForEach{true};
    OperationQueue queue;
    queue.addOperation([&] {
        for (int i = 0; i < 2000; ++i) {
            if (i % 3 == 0) {
                runOnMain([&seen, i] { seen.push_back(i); });
            } else {
                bool hasRun = false;
                runOnMainAndWait([&seen, &hasRun, i] {
                    seen.push_back(i);
                    hasRun = true;
                });
                if (!hasRun)
                    waitedForEach = false;
            }
        }
        runOnMain([&] { done = true; });
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    ASSERT_EQ(seen.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_TRUE(waitedForEach.load());
}

TEST(MainThread, OnTheMainThreadTheHandOverRunsInPlace) {
    ASSERT_TRUE(isMainThread());
    bool ran = false;
    runOnMainAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);

    std::atomic<bool> workerIsMain{true};
    OperationQueue queue;
    queue.addOperation([&] { workerIsMain = isMainThread(); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(workerIsMain.load());
}
