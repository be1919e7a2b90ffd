/* Random version-4 UUIDs for play ids and device ids. Safe on any thread: each caller seeds its
 * own generator state; the seeding's shared counter and hash constant are updated atomically. */
#ifndef C_VELMOR_UUID4_H
#define C_VELMOR_UUID4_H

#include "cVelmorExport.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t uuid4_state_t;

/* The 16 bytes of one UUID, in the order they are written as text. */
typedef struct uuid4_t {
    uint8_t bytes[16];
} uuid4_t;

/* Fills state from the monotonic clock, a process-wide counter, the process and thread ids and
 * the load addresses of two routines, so that two seedings never give the same state. */
C_VELMOR_EXPORT void uuid4_seed(uuid4_state_t *state);

/* Advances state (SplitMix64, two steps) and fills uuid with a version-4, variant-1 UUID. */
C_VELMOR_EXPORT void uuid4_gen(uuid4_state_t *state, uuid4_t *uuid);

/* Writes uuid as 36 lowercase characters (8-4-4-4-12) and a terminator into buffer. Returns
 * false and writes nothing when capacity is below 37. */
C_VELMOR_EXPORT bool uuid4_to_s(const uuid4_t *uuid, char *buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
