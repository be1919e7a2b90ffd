// The queue's summary line: the count with the plural form Russian gives it, and the length.
#include "screens/player/QueueSummary.h"

#include <gtest/gtest.h>

using namespace velmor;

// Checks whole strings from queueSummaryText against a table of counts and millisecond totals.
// Counts 21 and 101 take the form of 1, yet 11 and 111 that of 5; 125 min 59 s gives 2 h 05, the
// spare seconds dropped.
TEST(QueueSummary, CountTakesItsRussianPluralAndTheLengthItsUnits) {
    constexpr qint64 kMinute = 60 * 1000;
    const struct {
        qint64 count;
        qint64 totalMs;
        const char *text;
    } cases[] = {
        {34, 125 * kMinute + 59 * 1000, "34 трека · 2 ч 05 мин"},
        {1, 3 * kMinute, "1 трек · 3 мин"},
        {2, 40 * 1000, "2 трека · 40 с"},
        {5, 60 * kMinute, "5 треков · 1 ч 00 мин"},
        {11, kMinute, "11 треков · 1 мин"},
        {12, kMinute, "12 треков · 1 мин"},
        {14, kMinute, "14 треков · 1 мин"},
        {21, kMinute, "21 трек · 1 мин"},
        {22, kMinute, "22 трека · 1 мин"},
        {111, kMinute, "111 треков · 1 мин"},
        {101, 1000 * kMinute, "101 трек · 16 ч 40 мин"},
        {3, 0, "3 трека"}, // no length known
        {0, 0, "Очередь пуста"},
    };
    // A failing row is traced by its count alone, so counts in the table need to stay distinct.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(queueSummaryText(c.count, c.totalMs).toStdString(), c.text);
    }
}
