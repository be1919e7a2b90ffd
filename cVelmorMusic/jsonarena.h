// Parsing a reply into a few large blocks. cJSON gives every node and every text a heap block of
// its own: a 10,000-track reply is about 800,000 of them, and making them (each a fresh page of
// heap, faulted in) and then freeing them one by one costs more than the parse itself. A document
// parsed by an arena lives in the arena's blocks and goes with them in one step, without a walk.
//
// cJSON's allocation hooks are process-wide, so the library installs its own once: they send an
// allocation to an arena only while this thread parses into it, and ignore a release of a block
// inside an arena this thread holds; everything else goes to the library's allocator (alloc.h).
// The library's parsers only read a parsed document, so nothing outside the arena ever hangs
// from one.
//
// Threads: an arena is used by the thread that made it, and lives on its stack.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>

class cvm_json_arena {
  public:
    cvm_json_arena();
    ~cvm_json_arena(); // the parsed document, if any, goes with it
    cvm_json_arena(const cvm_json_arena &) = delete;
    cvm_json_arena &operator=(const cvm_json_arena &) = delete;

    // The parsed document, or null (text that is not JSON, or no memory for a block). It belongs
    // to the arena: never cJSON_Delete it.
    cJSON *parse(const char *text, size_t length);

    // For the hooks: a block of the arena, or null when none can be had.
    void *allocate(size_t size);
    bool holds(const void *block) const;
    const cvm_json_arena *outer() const { return m_outer; }

  private:
    struct Block;
    Block *m_blocks = nullptr; // newest first
    char *m_free = nullptr;    // the unused rest of the newest block
    char *m_end = nullptr;
    cvm_json_arena *m_outer; // the arena this thread held before this one
};

// Installs the library's cJSON hooks; once is enough, later calls do nothing.
void cvm_json_install_hooks();
