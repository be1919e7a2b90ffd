/* Internal: the error texts the library lends to callbacks: how much of a reply they may quote,
 * and what kind of failure each reports (an authorization failure, one that may pass, or
 * another). */
#ifndef C_VELMOR_ERRORS_H
#define C_VELMOR_ERRORS_H

#ifdef __cplusplus
#include <curl/curl.h>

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

/* What a failed request says about trying it again. Authorization: the service refused the
 * token. Transient: the request did not get through or the answer did not come whole, or the
 * service said it is failing or busy; the same request may succeed later. Other: anything else
 * (the service refused the request, or the library could not make it). */
enum class cvm_failure_kind { other, authorization, transient };

/* The kind of a transfer that curl ended with code: transient for the failures of the way
 * there and back (resolving, connecting, the TLS handshake, sending, receiving, a time-out, a
 * reply cut short); other for those of the request itself or of this machine (a malformed
 * address, a CA file that cannot be read, no memory, a reply over the limit). */
cvm_failure_kind cvm_kind_of_transfer(CURLcode code);

/* The kind of a reply's failure by its HTTP status: 401 authorization, 429 and 5xx transient. */
cvm_failure_kind cvm_kind_of_status(long httpStatus);

/* Marks the text a delivery lends, for as long as the delivery runs, with the kind of failure it
 * reports; c_velmor_music_is_authorization_failure() and c_velmor_music_is_transient_failure()
 * read the marks. A callback may call the library again, so the marks of a thread form a stack,
 * innermost first; each lives on the stack frame of its delivery. */
class cvm_failure_mark {
  public:
    cvm_failure_mark(const char *text, cvm_failure_kind kind) noexcept;
    ~cvm_failure_mark();
    cvm_failure_mark(const cvm_failure_mark &) = delete;
    cvm_failure_mark &operator=(const cvm_failure_mark &) = delete;

    /* The kind of the innermost mark of this thread for exactly this text; other when none. */
    static cvm_failure_kind kindOf(const char *text) noexcept;

  private:
    const char *m_text;
    cvm_failure_kind m_kind;
    cvm_failure_mark *m_outer;
};
#endif

#endif
