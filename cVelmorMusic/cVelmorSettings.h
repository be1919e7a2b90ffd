/* Service settings of the Velmor client library.
 *
 * Six settings decide where the library goes and whom it trusts: the API base address, the
 * OAuth server host, the OAuth client identifier, the client secret of the device-code flow,
 * an extra trusted CA file and the extra hosts that may receive the access token. All but the
 * client secret and the token hosts have defaults compiled in.
 * At the library's first use, the environment variables VELMOR_API_BASE, VELMOR_OAUTH_HOST,
 * VELMOR_CLIENT_ID, VELMOR_CLIENT_SECRET, VELMOR_CA_FILE and VELMOR_TOKEN_HOSTS override them;
 * c_velmor_set_setting() overrides both and is meant to be called by an application before
 * its first request. Transfer limits (time-outs, reply size) are set the same way.
 *
 * The access token goes to the API host, to the hosts of its domain (the last two labels of
 * its name: with the API at api.velmor.example, to velmor.example and every host below it; an
 * API host given as an IP address shares with no other host) and to the hosts that
 * C_VELMOR_TOKEN_HOSTS names. A request to any other host, such as a storage host the API
 * names, is sent without the Authorization header.
 *
 * All functions are safe to call from any thread. */
#ifndef C_VELMOR_SETTINGS_H
#define C_VELMOR_SETTINGS_H

#include <stddef.h>

#include "cVelmorExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum c_velmor_setting_t {
    C_VELMOR_API_BASE,      /* "https://" and the API host, no trailing slash */
    C_VELMOR_OAUTH_HOST,    /* host name (and port) of the OAuth server */
    C_VELMOR_CLIENT_ID,     /* 32 lowercase hexadecimal digits */
    C_VELMOR_CLIENT_SECRET, /* device-code flow secret; empty when not configured */
    C_VELMOR_CA_FILE,       /* PEM file that replaces the system's CA set; empty for none */
    C_VELMOR_TOKEN_HOSTS    /* more hosts that may receive the token, separated by commas:
                             * "cdn.example.net" names that host (letter case ignored),
                             * ".example.net" example.net and every host below it; an IPv6 address
                             * in brackets. No ports, no schemes. Empty (the default) for none. */
} c_velmor_setting_t;

/* Sets one setting. Returns 0, or -1 when the value is refused (a null value, an API base
 * that is not https, a client identifier that is not 32 lowercase hex digits, token hosts that
 * are not a list of host names); a refused value leaves the setting unchanged and writes the
 * reason to the error output. */
C_VELMOR_EXPORT int c_velmor_set_setting(c_velmor_setting_t which, const char *value);

/* Returns the current value, never null. The text is owned by the library and stays valid
 * until that setting is set again. */
C_VELMOR_EXPORT const char *c_velmor_get_setting(c_velmor_setting_t which);

/* Transfer limits. A transfer that cannot connect within connect_timeout_seconds, or that
 * receives nothing for stall_timeout_seconds, fails; so does an API reply larger than
 * max_reply_bytes. A value of 0 or below leaves that limit unchanged.
 * Defaults: 15 s, 60 s, 64 MB. */
C_VELMOR_EXPORT void c_velmor_set_limits(long connect_timeout_seconds, long stall_timeout_seconds,
                                         long long max_reply_bytes);
C_VELMOR_EXPORT long c_velmor_connect_timeout_seconds(void);
C_VELMOR_EXPORT long c_velmor_stall_timeout_seconds(void);
C_VELMOR_EXPORT long long c_velmor_max_reply_bytes(void);

#ifdef __cplusplus
}
#endif

#endif
