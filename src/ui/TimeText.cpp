/*
 * Formats seconds by dropping the fraction, so 75.9 gives 1:15 and 3725 gives 1:02:05; negative,
 * infinite and NaN input is made 0 before the integer conversion and gives 0:00.
 */
#include "ui/TimeText.h"

#include <cmath>

namespace velmor {

QString playbackTimeText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const qint64 total = qint64(seconds);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total / 60) % 60;
    const qint64 rest = total % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace velmor
