// CountingAllocator: the library's allocator (cJSON's and curl's among its callers) pointed at
// malloc, realloc and free with a count of the blocks still held, for tests that check a path
// leaves no block behind. One at a time: the library has one allocator.
#pragma once

#include "cVelmorMusic.h"

#include <atomic>
#include <cstdlib>

namespace velmor::test {

class CountingAllocator {
  public:
    // Installs it, counting from zero.
    CountingAllocator() {
        s_liveBlocks = 0;
        c_velmor_set_allocator(countedMalloc, countedRealloc, countedFree);
    }
    ~CountingAllocator() { stop(); }
    CountingAllocator(const CountingAllocator &) = delete;
    CountingAllocator &operator=(const CountingAllocator &) = delete;

    // Gives the library back the standard functions. The count stays as it was: what is freed
    // after this is not taken off.
    void stop() {
        if (!m_installed)
            return;
        c_velmor_set_allocator(nullptr, nullptr, nullptr);
        m_installed = false;
    }

    // Blocks handed out while it was installed and not freed since.
    long liveBlocks() const { return s_liveBlocks; }

  private:
    static void *countedMalloc(size_t size) {
        void *block = std::malloc(size);
        if (block)
            ++s_liveBlocks;
        return block;
    }
    static void *countedRealloc(void *block, size_t size) {
        void *grown = std::realloc(block, size);
        if (grown && !block)
            ++s_liveBlocks;
        return grown;
    }
    static void countedFree(void *block) {
        if (block)
            --s_liveBlocks;
        std::free(block);
    }

    static inline std::atomic<long> s_liveBlocks{0};
    bool m_installed = true;
};

} // namespace velmor::test
