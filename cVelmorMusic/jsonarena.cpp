#include "jsonarena.h"

#include "alloc.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

// Blocks double from the first, so a reply of a few kilobytes costs one small block and one of a
// hundred megabytes a few dozen; the biggest are above the size from which the C allocator maps
// blocks of their own (at most 32 MiB), so they go back to the system the moment they are freed.
constexpr size_t kFirstBlockBytes = size_t(64) << 10;
constexpr size_t kLargestBlockBytes = size_t(64) << 20;
constexpr size_t kAlignment = alignof(std::max_align_t);

// The innermost arena this thread holds, and whether a parse into it runs now.
thread_local cvm_json_arena *t_arena = nullptr;
thread_local bool t_parsing = false;

void *hookedMalloc(size_t size) {
    if (t_parsing && t_arena)
        return t_arena->allocate(size);
    return cvm_malloc(size);
}

void hookedFree(void *block) {
    // While it parses, cJSON frees only what this parse made (a text that turned out not to be
    // JSON): it all lives in the arena.
    if (t_parsing && t_arena)
        return;
    for (const cvm_json_arena *arena = t_arena; arena; arena = arena->outer())
        if (arena->holds(block))
            return; // goes with its arena
    cvm_free(block);
}

} // namespace

struct cvm_json_arena::Block {
    Block *next;
    char *end;
};

void cvm_json_install_hooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        cJSON_Hooks hooks{hookedMalloc, hookedFree};
        cJSON_InitHooks(&hooks);
    });
}

cvm_json_arena::cvm_json_arena() : m_outer(t_arena) {
    cvm_json_install_hooks();
    t_arena = this;
}

cvm_json_arena::~cvm_json_arena() {
    t_arena = m_outer;
    while (m_blocks) {
        Block *next = m_blocks->next;
        cvm_free(m_blocks);
        m_blocks = next;
    }
}

cJSON *cvm_json_arena::parse(const char *text, size_t length) {
    t_parsing = true;
    cJSON *document = cJSON_ParseWithLength(text, length);
    t_parsing = false;
    return document;
}

void *cvm_json_arena::allocate(size_t size) {
    size = (std::max<size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
    if (size_t(m_end - m_free) < size) {
        const size_t header = (sizeof(Block) + kAlignment - 1) & ~(kAlignment - 1);
        const size_t next =
            m_blocks ? std::min(2 * size_t(m_blocks->end - reinterpret_cast<char *>(m_blocks)),
                                kLargestBlockBytes)
                     : kFirstBlockBytes;
        const size_t bytes = std::max(next, header + size);
        auto *block = static_cast<Block *>(cvm_malloc(bytes));
        if (!block)
            return nullptr;
        block->next = m_blocks;
        block->end = reinterpret_cast<char *>(block) + bytes;
        m_blocks = block;
        m_free = reinterpret_cast<char *>(block) + header;
        m_end = block->end;
    }
    void *allocated = m_free;
    m_free += size;
    return allocated;
}

bool cvm_json_arena::holds(const void *block) const {
    const auto *byte = static_cast<const char *>(block);
    for (const Block *b = m_blocks; b; b = b->next)
        if (byte >= reinterpret_cast<const char *>(b) && byte < b->end)
            return true;
    return false;
}
