/* The library's allocator. Every block the library hands out or keeps goes through these, so a
 * test can make any allocation fail (c_velmor_set_allocator) and show that no path leaks or
 * crashes. Blocks handed to callers stay compatible with free(): a replacement allocator must
 * delegate to malloc/realloc/free. */
#ifndef C_VELMOR_ALLOC_H
#define C_VELMOR_ALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *cvm_malloc(size_t size);
void *cvm_calloc(size_t count, size_t size);
void *cvm_realloc(void *block, size_t size);
void cvm_free(void *block);
/* Copy of text, or null (after writing "malloc" and the reason to the error output). */
char *cvm_strdup(const char *text);
/* Copy of the first length bytes of text, terminated; null as cvm_strdup. */
char *cvm_strndup(const char *text, size_t length);
/* perror() with the saved errno: reports an allocation failure in the library's manner. */
void cvm_report_alloc_failure(const char *what);

#ifdef __cplusplus
}
#endif

#endif
