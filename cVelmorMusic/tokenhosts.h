/* Internal: which hosts the access token may go to. */
#ifndef C_VELMOR_TOKEN_HOSTS_H
#define C_VELMOR_TOKEN_HOSTS_H

#ifdef __cplusplus
/* Whether a request to address may carry the access token: its host is the API host, shares the
 * API host's domain (the last two labels of its name; an API host that is an IP address shares
 * with nothing), or is named by the C_VELMOR_TOKEN_HOSTS setting. False for an address without
 * a host that can be read. */
bool cvm_may_receive_token(const char *address);
#endif

#endif
