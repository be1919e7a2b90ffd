#pragma once

// Work queues for background operations.
//
// An OperationQueue is a handle on a queue of callables that run on shared worker threads.
// Operations of one queue may run at the same time; they start in the order they were added.
// cancelAllOperations() drops what has not started; a running operation always runs to its
// end. Copies of a handle share one queue, and the queue lives while it holds work, so
// `OperationQueue().addOperation(fn)` is a complete fire-and-forget call: nobody has to keep
// the handle.
//
// Queues own no threads. Each queue is created on a lane, a process-wide pool of worker
// threads with a fixed upper bound; thousands of queues share the threads of their lane.
//   Lane::Default  the library's blocking calls and item building; bounded generously because
//                  its operations mostly wait on the network.
//   Lane::Network  bulk transfers (thumbnails, cache prefetches): bounded so that a long list
//                  does not open thousands of transfers at once, wide enough that one stalled
//                  transfer does not hold up the others.
//
// Threads: every member may be called from any thread. Operations run on worker threads.
#include <functional>
#include <memory>

namespace velmor {

enum class Lane { Default, Network };

class OperationQueue {
  public:
    explicit OperationQueue(Lane lane = Lane::Default);

    // Queues op to run on a worker thread of the queue's lane.
    void addOperation(std::function<void()> op);
    // Drops every operation that has not started. Running ones go on to their end.
    void cancelAllOperations();
    // Operations added and not yet finished: waiting plus running.
    int operationCount() const;
    // Blocks until the queue holds no work. Never call it on the main thread while the queue's
    // operations hand work over to the main thread: neither side could go on.
    void waitUntilAllOperationsAreFinished() const;

    Lane lane() const;

    // The most worker threads a lane ever runs at once.
    static int maxThreadsOfLane(Lane lane);

    // Main thread, at quit: waits up to timeoutMs for every operation of every queue to end,
    // running the main thread's hand-overs meanwhile so that no worker waits on it. True when
    // all ended. Operations still running after that are left to the process's exit. Work held
    // back (below) is let go first.
    static bool waitForAllLanes(int timeoutMs);

    // The start: operations added after holdNewWork() wait, in their order, until
    // releaseHeldWork(), so that the workers' first transfers (loading the transfer library,
    // the TLS set-up) do not compete with the first window for the loader and the cores. Until
    // then nothing may wait for an operation to end.
    static void holdNewWork();
    static void releaseHeldWork();

  private:
    struct State;
    struct HeldWork;
    static HeldWork &heldWork();
    static void startTask(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace velmor
