#include "platform/OperationQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/Log.h"
#include "platform/OrderedCall.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace velmor {

namespace {

constexpr int kDefaultLaneMinThreads = 16;
constexpr int kNetworkLaneThreads = 8;
// Worker threads that stay idle this long end; a burst of work leaves no threads behind.
constexpr int kIdleThreadExpiryMs = 15000;

int threadLimitOf(Lane lane) {
    switch (lane) {
    case Lane::Network:
        return kNetworkLaneThreads;
    case Lane::Default:
        break;
    }
    return std::max(kDefaultLaneMinThreads, 2 * QThread::idealThreadCount());
}

// Tasks started on a lane and not yet let go of, run or dropped. The lane counts them itself
// rather than asking its pool: QThreadPool::waitForDone() also ends the pool's threads, and Qt's
// threads are detached, so one that ends at quit may still be running its thread-exit cleanups
// (the TLS library's among them) while the process's exit handlers free the same state: the
// heap corruption seen at the exit of a program that made transfers. Shared with every task, so
// a task that outlives its lane at exit still has somewhere to count down.
struct TaskCount {
    std::mutex mutex; // guards tasks
    std::condition_variable none;
    int tasks = 0;
};

// Held by a task for as long as it exists: the count goes down when the pool destroys it, after
// it ran or when it was dropped unrun.
class TaskTicket {
  public:
    explicit TaskTicket(std::shared_ptr<TaskCount> count) : m_count(std::move(count)) {
        std::lock_guard lock(m_count->mutex);
        ++m_count->tasks;
    }
    ~TaskTicket() {
        std::lock_guard lock(m_count->mutex);
        if (--m_count->tasks == 0)
            m_count->none.notify_all();
    }
    TaskTicket(const TaskTicket &) = delete;
    TaskTicket &operator=(const TaskTicket &) = delete;

  private:
    std::shared_ptr<TaskCount> m_count;
};

// One pool per lane for the life of the process. Its threads end only when idle for a while,
// never at quit: a waiting thread is ended by the process's end with the rest of it. At exit the
// work that has not started is dropped rather than run, and running work gets a short grace
// period; a transfer that is still stalled after it is abandoned instead of holding the process
// open.
class LanePool {
  public:
    explicit LanePool(Lane lane) : m_pool(new QThreadPool), m_count(std::make_shared<TaskCount>()) {
        m_pool->setMaxThreadCount(threadLimitOf(lane));
        m_pool->setExpiryTimeout(kIdleThreadExpiryMs);
    }
    ~LanePool() {
        m_pool->clear();
        if (!waitForTasks(3000))
            qCWarning(lcVelmor, "background work still running at exit; not waiting for it");
        // The pool is not deleted: its destructor would end the threads (see TaskCount).
    }

    template <typename Task> void start(Task task) {
        m_pool->start([ticket = std::make_shared<TaskTicket>(m_count),
                       task = std::move(task)]() mutable { task(); });
    }
    // True once every task started has been run or dropped, false after timeoutMs.
    bool waitForTasks(int timeoutMs) {
        std::unique_lock lock(m_count->mutex);
        return m_count->none.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return m_count->tasks == 0; });
    }

  private:
    QThreadPool *m_pool; // never deleted, see the destructor
    std::shared_ptr<TaskCount> m_count;
};

LanePool &laneOf(Lane lane) {
    static LanePool defaultLane(Lane::Default);
    static LanePool networkLane(Lane::Network);
    return lane == Lane::Network ? networkLane : defaultLane;
}

} // namespace

bool OperationQueue::waitForAllLanes(int timeoutMs) {
    releaseHeldWork();
    QElapsedTimer clock;
    clock.start();
    for (Lane lane : {Lane::Default, Lane::Network}) {
        while (!laneOf(lane).waitForTasks(10)) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    return true;
}

struct OperationQueue::State {
    explicit State(Lane laneOfQueue) : lane(laneOfQueue) {}

    // Each pool task takes the oldest waiting operation of its queue, so operations start in
    // the order they were added whichever task the pool runs first. A task that finds nothing
    // left (cancelled) just ends.
    void runNext() {
        std::function<void()> op;
        {
            std::lock_guard lock(mutex);
            if (waiting.empty())
                return;
            op = std::move(waiting.front());
            waiting.pop_front();
            ++running;
        }
        try {
            op();
        } catch (const std::exception &e) {
            qCCritical(lcVelmor, "background operation failed: %s", e.what());
        } catch (...) {
            qCCritical(lcVelmor, "background operation failed");
        }
        op = nullptr; // release what the operation captured before the queue counts it done
        std::lock_guard lock(mutex);
        --running;
        if (waiting.empty() && running == 0)
            idle.notify_all();
    }

    const Lane lane;
    mutable std::mutex mutex; // guards waiting and running
    mutable std::condition_variable idle;
    std::deque<std::function<void()>> waiting;
    int running = 0;
};

struct OperationQueue::HeldWork {
    std::mutex mutex; // guards holding and states
    bool holding = false;
    std::vector<std::shared_ptr<State>> states; // one entry per operation held back
};

OperationQueue::HeldWork &OperationQueue::heldWork() {
    static HeldWork held;
    return held;
}

void OperationQueue::holdNewWork() {
    HeldWork &held = heldWork();
    std::lock_guard lock(held.mutex);
    held.holding = true;
}

void OperationQueue::releaseHeldWork() {
    std::vector<std::shared_ptr<State>> states;
    {
        HeldWork &held = heldWork();
        std::lock_guard lock(held.mutex);
        held.holding = false;
        states.swap(held.states);
    }
    for (std::shared_ptr<State> &state : states)
        startTask(std::move(state));
}

void OperationQueue::startTask(std::shared_ptr<State> state) {
    LanePool &lane = laneOf(state->lane);
    // The task holds the queue's state: that is what keeps an unowned queue alive.
    lane.start(OrderedCall([state = std::move(state)] { state->runNext(); }));
}

OperationQueue::OperationQueue(Lane lane) : m_state(std::make_shared<State>(lane)) {}

void OperationQueue::addOperation(std::function<void()> op) {
    if (!op)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->waiting.push_back(std::move(op));
    }
    {
        HeldWork &held = heldWork();
        std::lock_guard lock(held.mutex);
        if (held.holding) {
            held.states.push_back(m_state);
            return;
        }
    }
    startTask(m_state);
}

void OperationQueue::cancelAllOperations() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        dropped.swap(m_state->waiting);
        if (m_state->running == 0)
            m_state->idle.notify_all();
    }
    // The dropped callables are destroyed here, outside the lock: their captures may own
    // objects whose destructors touch this queue.
}

int OperationQueue::operationCount() const {
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->waiting.size()) + m_state->running;
}

void OperationQueue::waitUntilAllOperationsAreFinished() const {
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->waiting.empty() && m_state->running == 0; });
}

Lane OperationQueue::lane() const {
    return m_state->lane;
}

int OperationQueue::maxThreadsOfLane(Lane lane) {
    return threadLimitOf(lane);
}

} // namespace velmor
