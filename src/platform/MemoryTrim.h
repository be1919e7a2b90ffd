// Gives memory the process freed back to the system. The C library keeps freed small blocks for
// reuse, so after a big list is read or closed (tens of thousands of small records and parse
// nodes) the resident size would stay at its peak; a trim hands the free pages back.
//
// Threads: any; it takes the allocator's locks for a few milliseconds, so not on the main thread.
#pragma once

namespace velmor {

void returnFreedMemoryToSystem();

} // namespace velmor
