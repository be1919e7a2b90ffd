// The one symbol the engine module exports. velmor_platform finds it with dlsym after opening
// the module, so that libmpv and its libraries are mapped only when playback is first needed.
#pragma once

#include "platform/PlayerBackend.h"

#include <cstddef>

// Makes an mpv-backed player. Returns an object the caller owns (delete it through the
// PlayerBackend interface), or null with a text in error (error_size bytes, always terminated).
// Call on the thread that will own the player; it sets the numeric locale to "C", which libmpv
// requires.
#define VELMOR_MPV_ENTRY_POINT "velmor_mpv_create_backend"
extern "C" {
using velmor_mpv_create_backend_fn =
    velmor::PlayerBackend *(*)(const velmor::PlayerBackend::Options *options, char *error,
                               std::size_t error_size);
}
