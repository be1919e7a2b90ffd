// Common set-up of every transfer: curl's one-time initialisation, the process-wide share
// handle for TLS sessions and DNS answers, and the options that keep transfers on verified https.
#include "cVelmorTransfer.h"

#include "cVelmorSettings.h"

#include <array>
#include <mutex>

namespace {

// One lock per kind of shared data, as curl's share interface asks; transfers run on many
// threads at once.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_shareLocks;

void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *) {
    g_shareLocks[static_cast<size_t>(data)].lock();
}

void unlockShare(CURL *, curl_lock_data data, void *) {
    g_shareLocks[static_cast<size_t>(data)].unlock();
}

CURLSH *g_share = nullptr;

void initialiseOnce() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH *share = curl_share_init();
    if (!share)
        return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    g_share = share;
}

} // namespace

extern "C" void c_velmor_transfer_global_init(void) {
    static std::once_flag once;
    std::call_once(once, initialiseOnce);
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
    if (g_share)
        curl_easy_setopt(handle, CURLOPT_SHARE, g_share);
}
