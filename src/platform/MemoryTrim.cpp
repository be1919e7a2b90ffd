/*
 * Asks glibc to trim its heap; elsewhere the call does nothing.
 */
#include "platform/MemoryTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmor {

void returnFreedMemoryToSystem() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace velmor
