// A callable handed to another thread through Qt (a queued call, a pool task), made visible to
// ThreadSanitizer as the ordering it is.
//
// Qt runs a queued call after the code that queued it, and a pool task after the code that
// started it, but it orders them through locks of its own (futexes inside a Qt that is not built
// for the sanitizer), which ThreadSanitizer cannot see: it would take every such hand-over, the
// callable's own captures included, for a data race. OrderedCall says what Qt guarantees: the
// sender's last move of the callable (into Qt's slot object or task, so after Qt's own header of
// it is written) releases, and the receiver acquires before it reads anything of the callable.
// In any other build it is a plain wrapper and the annotations are empty.
//
// Threads: made and moved on the sending thread, called on the receiving one, destroyed on either.
#pragma once

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define VELMOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMOR_THREAD_SANITIZER 1
#endif
#endif

#ifdef VELMOR_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace velmor {

// Everything this thread did before handOverReleased(key) happens before whatever another
// thread does after a later handOverAcquired(key).
inline void handOverReleased([[maybe_unused]] const void *key) {
#ifdef VELMOR_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(key));
#endif
}

inline void handOverAcquired([[maybe_unused]] const void *key) {
#ifdef VELMOR_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(key));
#endif
}

template <typename Fn> class OrderedCall {
  public:
    explicit OrderedCall(Fn fn) : m_fn(std::move(fn)) {}
    // The release comes last, once this copy is complete: the receiver reads this one.
    OrderedCall(OrderedCall &&other) : m_fn(std::move(other.m_fn)) { handOverReleased(this); }
    OrderedCall(const OrderedCall &other) : m_fn(other.m_fn) { handOverReleased(this); }
    OrderedCall &operator=(const OrderedCall &) = delete;
    // A call dropped unrun (its receiver gone) is still destroyed after its sender let it go. A
    // call that ran may be destroyed back on the sending thread, where Qt drops its last reference
    // to the slot object: the release after the run orders that destruction after it.
    ~OrderedCall() { handOverAcquired(this); }

    void operator()() {
        handOverAcquired(this);
        m_fn();
        handOverReleased(this);
    }

  private:
    Fn m_fn;
};

} // namespace velmor
