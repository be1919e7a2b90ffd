#pragma once

// Hand-over of work to the main thread, where every view, list and timer lives.
//
// runOnMainAndWait() runs a callable on the main thread and returns once it has run; on the
// main thread itself it runs in place. runOnMain() queues the callable and returns at once.
// Both go through the main thread's event queue, so the hand-overs made by one thread run in
// the order they were made, whichever of the two made them.
//
// After the application object is gone there is no main thread loop left: hand-overs are then
// dropped (nothing meant for the main thread runs on a worker).
//
// Threads: callable from any thread. A worker blocked in runOnMainAndWait() waits for the main
// thread, so the main thread must never wait for that worker at the same time.
#include <functional>

namespace velmor {

bool isMainThread();
void runOnMain(std::function<void()> fn);
void runOnMainAndWait(std::function<void()> fn);

} // namespace velmor
