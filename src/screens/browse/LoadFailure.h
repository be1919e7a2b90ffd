// LoadFailure: why a list's load failed, in the listener's words. The library's error texts are
// for the log; the screen says which of a few things went wrong and that F5 tries again.
//
// Threads: kindOfError() inside the library callback that received the text (it asks the
// library whether the text reports a refused token or a failure that may pass, which only that
// delivery can answer); the rest anywhere.
#pragma once

#include <QString>

namespace velmor {

enum class LoadFailure {
    NoConnection,  // the request did not get through (no network, no answer, TLS refused), or
                   // the service said it is failing or busy
    SignInRefused, // the service no longer accepts the stored token
    BadReply,      // an answer that could not be read
    Refused,       // the service answered with an error
    TooLarge,      // the reply was larger than the reply limit (a setting), so it was not read
};

LoadFailure kindOfError(const char *error);

// "Не удалось загрузить": the headline a failed load shows.
QString loadFailureHeadline();
// The reason and what to do, one line: "Нет связи с сервисом. F5 — попробовать снова."
QString loadFailureDetail(LoadFailure failure);

} // namespace velmor
