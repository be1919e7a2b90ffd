/* Sign-in without an embedded browser: the confirmation-code flow and the device-code flow.
 *
 * The three request functions talk to the OAuth server directly (POST, form bodies), are
 * synchronous and call back on the calling thread. On an error every text argument but the
 * error is null and the ints are 0. Texts passed to callbacks are lent for the call.
 *
 * Every request that is answered reaches the callback: a reply that is no JSON object (an
 * error page, a 502, garbage) as the error "cVelmorDisk: the reply (HTTP <status>) is not a
 * JSON object: <the reply>", the reply cut to 4096 bytes like every quoted reply. When polling,
 * such a reply is one failed attempt, and polling goes on. */
#ifndef C_VELMOR_OAUTH_H
#define C_VELMOR_OAUTH_H

#include "cVelmorExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*device_code_cb_t)(void *user_data, const char *device_code, const char *user_code,
                                 const char *verification_url, int interval, int expires_in,
                                 const char *error);
typedef void (*token_cb_t)(void *user_data, const char *access_token, int expires_in,
                           const char *refresh_token, const char *error);

/* "https://<OAuth host>/authorize?response_type=code&client_id=<client_id>" in a new 1024-byte
 * (or larger, when the address needs more) block the caller frees; null when out of memory. */
C_VELMOR_EXPORT char *c_velmor_oauth_code_on_page(const char *client_id);

/* The confirmation code in the page shown after the listener confirmed, newly allocated for the
 * caller to free, or null. */
C_VELMOR_EXPORT char *c_velmor_oauth_code_from_html(const char *html);

/* Asks for a device code and a user code for the named device. */
C_VELMOR_EXPORT void c_velmor_oauth_code_from_user(const char *client_id, const char *device_name,
                                                   void *user_data, device_code_cb_t callback);

/* Polls the token endpoint every interval seconds (at least 1) until a token arrives or the
 * lifetime has passed; every pending answer is reported to the callback. */
C_VELMOR_EXPORT void c_velmor_oauth_get_token_from_user(const char *device_code,
                                                        const char *client_id,
                                                        const char *client_secret, int interval,
                                                        int expires_in, void *user_data,
                                                        token_cb_t callback);

/* Exchanges a confirmation code for a token. */
C_VELMOR_EXPORT void c_velmor_oauth_get_token(const char *code, const char *client_id,
                                              const char *client_secret, const char *device_name,
                                              void *user_data, token_cb_t callback);

/* Replaces the wait between polling attempts (for tests); null restores sleeping. */
C_VELMOR_EXPORT void c_velmor_oauth_set_wait(void (*wait)(void *context, int seconds),
                                             void *context);

#ifdef __cplusplus
}
#endif

#endif
