/* Web (implicit-grant) sign-in helpers: the address of the sign-in page, and the token found in
 * the page text shown after the listener agreed. Safe on any thread. */
#ifndef C_VELMOR_OAUTH_WEB_H
#define C_VELMOR_OAUTH_WEB_H

#include "cVelmorExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "https://<OAuth host>/authorize?response_type=token&client_id=<client id>", newly allocated;
 * the caller frees it. Null when it cannot be allocated. */
C_VELMOR_EXPORT char *c_velmor_oauth_url(void);

/* The text between the first "access_token=" and the next "&" (possibly empty), newly
 * allocated for the caller to free; null when there is no marker or no "&" after it. */
C_VELMOR_EXPORT char *c_velmor_oauth_token_from_html(const char *html);

#ifdef __cplusplus
}
#endif

#endif
