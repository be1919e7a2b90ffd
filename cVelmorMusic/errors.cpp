// Error texts: the bound on quoted replies, and the marks that tell an authorization failure
// from the rest without changing a text.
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

cvm_failure_mark::cvm_failure_mark(const char *text, bool isAuthorization) noexcept
    : m_text(text), m_isAuthorization(isAuthorization), m_outer(t_innermost) {
    t_innermost = this;
}

cvm_failure_mark::~cvm_failure_mark() {
    t_innermost = m_outer;
}

bool cvm_failure_mark::isAuthorization(const char *text) noexcept {
    for (const cvm_failure_mark *mark = t_innermost; mark; mark = mark->m_outer)
        if (mark->m_text == text)
            return mark->m_isAuthorization;
    return false;
}

extern "C" int c_velmor_music_is_authorization_failure(const char *error) {
    return error && cvm_failure_mark::isAuthorization(error) ? 1 : 0;
}
