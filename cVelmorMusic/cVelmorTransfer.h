/* Transfer set-up shared by every HTTPS transfer of the client: the library's own requests and
 * the application's file fetches. A handle prepared here speaks https only (also across
 * redirects, at most a few), verifies the peer and its host name against the configured CA
 * set, gives up on a stalled connection, and resumes the TLS sessions and reuses the DNS answers
 * of earlier transfers made on the same thread. */
#ifndef C_VELMOR_TRANSFER_H
#define C_VELMOR_TRANSFER_H

#include "cVelmorExport.h"

#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* curl's process-wide initialisation; runs once, however many threads call it at once. Every
 * function of the library that transfers calls it; an application that makes its own
 * transfers with c_velmor_transfer_prepare() needs not. */
C_VELMOR_EXPORT void c_velmor_transfer_global_init(void);

/* Applies the common options to a fresh easy handle: https only, verification on, the CA
 * file, redirects (follow_redirects non-zero: at most 5, https only), the connect and stall
 * time-outs, and the calling thread's TLS session cache. Safe on any thread; the handle is then
 * to be used on that thread only. */
C_VELMOR_EXPORT void c_velmor_transfer_prepare(CURL *handle, int follow_redirects);

#ifdef __cplusplus
}
#endif

#endif
