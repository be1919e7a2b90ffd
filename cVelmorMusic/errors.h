/* Internal: the error texts the library lends to callbacks: how much of a reply they may quote,
 * and which of them report an authorization failure. */
#ifndef C_VELMOR_ERRORS_H
#define C_VELMOR_ERRORS_H

#ifdef __cplusplus
#include <cstddef>
#include <string>

/* A reply quoted in an error text ("can't parse json from string: <reply>") is cut to this many
 * bytes, the ellipsis included: an error page of megabytes would otherwise become an error text
 * and a log line of megabytes. */
constexpr size_t kQuotedReplyBytes = 4096;

/* text (up to its terminator) when it fits in kQuotedReplyBytes; otherwise its start, cut where
 * no UTF-8 sequence is split, followed by "…", kQuotedReplyBytes bytes at most in all. */
std::string cvm_quoted_reply(const char *text);

/* text itself when it fits; otherwise its cut form, kept in storage. */
const char *cvm_bounded_reply(const char *text, std::string &storage);

/* Marks the text a delivery lends, for as long as the delivery runs, as reporting an
 * authorization failure or not; c_velmor_music_is_authorization_failure() reads the marks.
 * A callback may call the library again, so the marks of a thread form a stack, innermost
 * first; each lives on the stack frame of its delivery. */
class cvm_failure_mark {
  public:
    cvm_failure_mark(const char *text, bool isAuthorization) noexcept;
    ~cvm_failure_mark();
    cvm_failure_mark(const cvm_failure_mark &) = delete;
    cvm_failure_mark &operator=(const cvm_failure_mark &) = delete;

    /* Whether the innermost mark of this thread for exactly this text says authorization. */
    static bool isAuthorization(const char *text) noexcept;

  private:
    const char *m_text;
    bool m_isAuthorization;
    cvm_failure_mark *m_outer;
};
#endif

#endif
