// Common set-up of every transfer: curl's one-time initialisation, the reuse of TLS sessions and
// DNS answers, and the options that keep transfers on verified https.
#include "cVelmorTransfer.h"

#include "alloc.h"
#include "cVelmorSettings.h"
#include "runner.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> g_reuseSessions{true};

// Each thread keeps its own cache of TLS sessions and DNS answers. A session object must not be
// used by two handshakes at once: OpenSSL changes it during a handshake, so one process-wide
// cache shared between threads (this curl's share interface with OpenSSL) races and can free a
// session another thread is still reading. A worker thread makes its requests one after another,
// so its own cache still saves every handshake after its first to a host.
struct ThreadShare {
    CURLSH *share = nullptr;
    ThreadShare() {
        share = curl_share_init();
        if (!share)
            return;
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~ThreadShare() {
        if (share)
            curl_share_cleanup(share); // every handle of this thread is gone by now
    }
    ThreadShare(const ThreadShare &) = delete;
    ThreadShare &operator=(const ThreadShare &) = delete;
};

CURLSH *threadShare() {
    thread_local ThreadShare cache;
    return cache.share;
}

// curl reports its own allocation failures; this copy only keeps quiet where cvm_strdup would
// write one more line.
char *curlStrdup(const char *text) {
    size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(cvm_malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

} // namespace

void cvm_set_session_reuse(bool reuse) {
    g_reuseSessions = reuse;
}

extern "C" void c_velmor_transfer_global_init(void) {
    static std::once_flag once;
    // curl allocates through the library's allocator, so that a test can make curl's allocations
    // fail as well as the library's (a header line curl cannot copy, say). Where another part of
    // the process initialised curl first, this changes nothing and curl keeps the C allocator.
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, cvm_malloc, cvm_free, cvm_realloc, curlStrdup,
                             cvm_calloc);
    });
}

extern "C" void c_velmor_transfer_prepare(CURL *handle, int follow_redirects) {
    c_velmor_transfer_global_init();
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const char *caFile = c_velmor_get_setting(C_VELMOR_CA_FILE);
    if (caFile[0])
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, follow_redirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, c_velmor_connect_timeout_seconds());
    // "Receives nothing for a while": below one byte per second for the stall time.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, c_velmor_stall_timeout_seconds());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (g_reuseSessions)
        if (CURLSH *share = threadShare())
            curl_easy_setopt(handle, CURLOPT_SHARE, share);
}
