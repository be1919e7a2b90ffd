/* A plain C program over the library's public headers: they must compile as C and link
 * against the shared library, whose exports are all it may use. */
#include "cVelmorMusic.h"
#include "cVelmorOAuth.h"
#include "cVelmorSettings.h"
#include "cVelmorTransfer.h"
#include "oauth.h"
#include "structures.h"
#include "uuid4.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void on_reply(void *context, const char *result, const char *error) {
    (void)context;
    (void)result;
    (void)error;
}

int main(void) {
    reply_cb_t callback = on_reply;
    char *token;
    char text[37];
    uuid4_state_t state;
    uuid4_t uuid;
    if (strncmp(c_velmor_get_setting(C_VELMOR_API_BASE), "https://", 8) != 0)
        return 1;
    token = c_velmor_oauth_token_from_html("<p>access_token=abc&token_type=bearer</p>");
    if (!token || strcmp(token, "abc") != 0)
        return 1;
    free(token);
    uuid4_seed(&state);
    uuid4_gen(&state, &uuid);
    if (!uuid4_to_s(&uuid, text, sizeof text) || strlen(text) != 36)
        return 1;
    if (c_velmor_music_is_authorization_failure("no callback is running") != 0)
        return 1;
    if (c_velmor_music_is_transient_failure("no callback is running") != 0)
        return 1;
    (void)callback;
    puts("C consumer linked");
    return 0;
}
