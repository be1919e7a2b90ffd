/*
 * Wraps MpvBackend::create in a C-linkage function, copying its error text into the caller's
 * buffer.
 */
#include "platform/mpv/MpvEntryPoint.h"
#include "platform/mpv/MpvBackend.h"

#include <cstdio>

extern "C" __attribute__((visibility("default"))) velmor::PlayerBackend *
velmor_mpv_create_backend(const velmor::PlayerBackend::Options *options, char *error,
                          std::size_t error_size) {
    std::string why;
    std::unique_ptr<velmor::MpvBackend> backend = velmor::MpvBackend::create(*options, &why);
    // On success the buffer is left untouched; a longer text is cut to error_size - 1 characters.
    if (!backend && error && error_size > 0)
        std::snprintf(error, error_size, "%s", why.c_str());
    return backend.release();
}
