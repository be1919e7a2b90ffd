/* A plain C program over the library's public headers: they must compile as C and link. */
#include "cVelmorMusic.h"
#include "cVelmorSettings.h"
#include "cVelmorTransfer.h"
#include "structures.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void on_reply(void *context, const char *result, const char *error) {
    (void)context;
    (void)result;
    (void)error;
}

int main(void) {
    reply_str_t reply;
    reply_cb_t callback = on_reply;
    init_str(&reply);
    if (!reply.ptr || reply.len != 0)
        return 1;
    if (writefunc("abc", 1, 3, &reply) != 3 || strcmp(reply.ptr, "abc") != 0)
        return 1;
    free(reply.ptr);
    if (strncmp(c_velmor_get_setting(C_VELMOR_API_BASE), "https://", 8) != 0)
        return 1;
    (void)callback;
    puts("C consumer linked");
    return 0;
}
