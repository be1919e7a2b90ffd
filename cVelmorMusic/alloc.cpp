/*
 * Sends allocations through three replaceable function pointers, which start as the C runtime's.
 * The string copies and zeroed blocks go through cvm_malloc, so cvm_free releases them. Swap
 * allocators only while no block is outstanding, or one allocator would free another's memory.
 */
#include "alloc.h"

#include "cVelmorMusic.h"
#include "jsonarena.h"

#include <atomic>
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<void *(*)(size_t)> g_malloc{std::malloc};
std::atomic<void *(*)(void *, size_t)> g_realloc{std::realloc};
std::atomic<void (*)(void *)> g_free{std::free};
} // namespace

extern "C" void c_velmor_set_allocator(void *(*malloc_fn)(size_t),
                                       void *(*realloc_fn)(void *, size_t),
                                       void (*free_fn)(void *)) {
    g_malloc = malloc_fn ? malloc_fn : std::malloc;
    g_realloc = realloc_fn ? realloc_fn : std::realloc;
    g_free = free_fn ? free_fn : std::free;
    cvm_json_install_hooks(); // cJSON's hooks call the library's allocator
}

extern "C" void *cvm_malloc(size_t size) {
    // Zero becomes one byte, so a null result from std::malloc can only mean failure.
    return g_malloc.load()(size ? size : 1);
}

extern "C" void *cvm_calloc(size_t count, size_t size) {
    // Dividing avoids the wrap that count * size could suffer; testing size first avoids dividing
    // by zero.
    if (size && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = cvm_malloc(count * size);
    if (block)
        std::memset(block, 0, count * size);
    return block;
}

extern "C" void *cvm_realloc(void *block, size_t size) {
    // A zero size shrinks the block to one byte instead of possibly freeing it.
    return g_realloc.load()(block, size ? size : 1);
}

extern "C" void cvm_free(void *block) {
    g_free.load()(block);
}

extern "C" void cvm_report_alloc_failure(const char *what) {
    // A replacement allocator may fail without setting errno.
    if (errno == 0)
        errno = ENOMEM;
    std::perror(what);
}

extern "C" char *cvm_strndup(const char *text, size_t length) {
    char *copy = static_cast<char *>(cvm_malloc(length + 1));
    if (!copy) {
        cvm_report_alloc_failure("malloc");
        return nullptr;
    }
    // Copies exactly length bytes without stopping at a terminator, so all must be readable.
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

extern "C" char *cvm_strdup(const char *text) {
    return cvm_strndup(text, std::strlen(text));
}
