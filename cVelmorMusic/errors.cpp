// Error texts: the bound on quoted replies, and the marks that tell the kind of a failure
// without changing its text.
#include "errors.h"

#include "cVelmorMusic.h"

#include <cstring>

namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6"; // "…" in UTF-8
constexpr size_t kEllipsisBytes = sizeof kEllipsis - 1;

// The innermost delivery of this thread that lends an error text; each mark links to the one
// it runs inside. Only this thread touches its stack.
thread_local cvm_failure_mark *t_innermost = nullptr;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string cvm_quoted_reply(const char *text) {
    if (!text)
        return {};
    size_t length = strnlen(text, kQuotedReplyBytes + 1);
    if (length <= kQuotedReplyBytes)
        return std::string(text, length);
    // Back up to the first byte of the sequence the cut would split; a run of more continuation
    // bytes than a sequence holds is no UTF-8, and is cut where it is.
    size_t cut = kQuotedReplyBytes - kEllipsisBytes;
    for (size_t back = 0; back < 3 && cut > 0 && isContinuationByte(text[cut]); ++back)
        --cut;
    if (isContinuationByte(text[cut]))
        cut = kQuotedReplyBytes - kEllipsisBytes;
    return std::string(text, cut) + kEllipsis;
}

const char *cvm_bounded_reply(const char *text, std::string &storage) {
    if (!text || strnlen(text, kQuotedReplyBytes + 1) <= kQuotedReplyBytes)
        return text;
    storage = cvm_quoted_reply(text);
    return storage.c_str();
}

cvm_failure_kind cvm_kind_of_transfer(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    // A certificate that does not verify is what a network that intercepts connections (a
    // portal to sign in to, a proxy) shows until the listener leaves it; the request is not at
    // fault. A CA file that cannot be read is a setting, and stays other.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
        return cvm_failure_kind::transient;
    default:
        return cvm_failure_kind::other;
    }
}

cvm_failure_kind cvm_kind_of_status(long httpStatus) {
    if (httpStatus == 401)
        return cvm_failure_kind::authorization;
    if (httpStatus == 429 || (httpStatus >= 500 && httpStatus <= 599))
        return cvm_failure_kind::transient;
    return cvm_failure_kind::other;
}

cvm_failure_mark::cvm_failure_mark(const char *text, cvm_failure_kind kind) noexcept
    : m_text(text), m_kind(kind), m_outer(t_innermost) {
    t_innermost = this;
}

cvm_failure_mark::~cvm_failure_mark() {
    t_innermost = m_outer;
}

cvm_failure_kind cvm_failure_mark::kindOf(const char *text) noexcept {
    for (const cvm_failure_mark *mark = t_innermost; mark; mark = mark->m_outer)
        if (mark->m_text == text)
            return mark->m_kind;
    return cvm_failure_kind::other;
}

extern "C" int c_velmor_music_is_authorization_failure(const char *error) {
    return error && cvm_failure_mark::kindOf(error) == cvm_failure_kind::authorization ? 1 : 0;
}

extern "C" int c_velmor_music_is_transient_failure(const char *error) {
    return error && cvm_failure_mark::kindOf(error) == cvm_failure_kind::transient ? 1 : 0;
}
