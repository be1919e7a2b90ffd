/*
 * Sorts a library error text into one of five kinds and words each kind for the listener. The
 * tests in kindOfError run in order and the first match wins, so the narrower causes stand before
 * the wider transient test, and a text that none of them recognises becomes Refused.
 */
#include "screens/browse/LoadFailure.h"

#include "cVelmorMusic.h"
#include "cVelmorSettings.h"

#include <cstring>

namespace velmor {

LoadFailure kindOfError(const char *error) {
    // Tested first because strncmp needs a real string; a null text ends up as Refused, just like
    // an unrecognised one.
    if (!error)
        return LoadFailure::Refused;
    if (c_velmor_music_is_authorization_failure(error))
        return LoadFailure::SignInRefused;
    if (c_velmor_music_is_reply_too_large(error))
        return LoadFailure::TooLarge;
    // Before the transient failures, which take in an unreadable reply too: the listener is told
    // that an answer came.
    if (std::strncmp(error, "can't parse json", 16) == 0 ||
        std::strncmp(error, "can't print", 11) == 0)
        return LoadFailure::BadReply;
    if (c_velmor_music_is_transient_failure(error))
        return LoadFailure::NoConnection;
    return LoadFailure::Refused;
}

QString loadFailureHeadline() {
    return QStringLiteral("Не удалось загрузить");
}

QString loadFailureDetail(LoadFailure failure) {
    QString reason;
    switch (failure) {
    case LoadFailure::NoConnection:
        reason = QStringLiteral("Нет связи с сервисом.");
        break;
    case LoadFailure::SignInRefused:
        reason = QStringLiteral("Сервис больше не принимает вход: войдите снова.");
        break;
    case LoadFailure::BadReply:
        reason = QStringLiteral("Сервис прислал ответ, который не удалось прочесть.");
        break;
    case LoadFailure::Refused:
        reason = QStringLiteral("Сервис отказал в запросе.");
        break;
    // Returns early, so the F5 hint below is not appended. The shift by 20 turns bytes into whole
    // mebibytes, rounding down: 67108864 is shown as 64.
    case LoadFailure::TooLarge:
        // Trying again gives the same reply: the way out is the setting.
        return QStringLiteral("Список больше предела ответа в %1 МБ (настройка "
                              "replyLimitMegabytes).")
            .arg(c_velmor_max_reply_bytes() >> 20);
    }
    return reason + QStringLiteral(" F5 — попробовать снова.");
}

} // namespace velmor
