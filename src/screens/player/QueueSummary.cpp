/*
 * Builds the queue's summary line: queueSummaryText joins the count, declined by russianTrackWord,
 * with the length that totalLengthText cuts down to whole units.
 */
#include "screens/player/QueueSummary.h"

#include <algorithm>

namespace velmor {

QString russianTrackWord(qint64 count) {
    // The last two digits decide first, since 11 to 14 break the last-digit rule: 112 gives 12 and
    // "треков", while 122 gives 22, then 2, and "трека".
    const qint64 lastTwo = (count < 0 ? -count : count) % 100;
    const qint64 last = lastTwo % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return QStringLiteral("треков");
    if (last == 1)
        return QStringLiteral("трек");
    if (last >= 2 && last <= 4)
        return QStringLiteral("трека");
    return QStringLiteral("треков");
}

QString totalLengthText(qint64 totalMs) {
    const qint64 seconds = std::max<qint64>(0, totalMs) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(seconds);
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 мин").arg(minutes);
    // 7,500,000 ms is 7500 s, so 125 min: "2 ч 05 мин", the minutes padded to two digits.
    return QStringLiteral("%1 ч %2 мин")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString queueSummaryText(qint64 count, qint64 totalMs) {
    if (count <= 0)
        return QStringLiteral("Очередь пуста");
    QString text = QStringLiteral("%1 %2").arg(count).arg(russianTrackWord(count));
    if (totalMs > 0)
        text += QStringLiteral(" · ") + totalLengthText(totalMs);
    return text;
}

} // namespace velmor
