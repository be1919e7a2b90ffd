// The line under the queue that says how much is in it: "34 трека · 2 ч 05 мин", in Russian with
// the plural form the count takes. Tracks whose length is not known count as tracks only.
#pragma once

#include <QString>

namespace velmor {

// "трек", "трека" or "треков", as Russian declines it after count.
QString russianTrackWord(qint64 count);
// "45 мин", "2 ч 05 мин", "40 с" for a total length.
QString totalLengthText(qint64 totalMs);
// Count and total length; an empty queue says so.
QString queueSummaryText(qint64 count, qint64 totalMs);

} // namespace velmor
