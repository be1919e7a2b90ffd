/*
 * Turns a lyrics reply into timed or plain lyrics and finds the line for a playback position.
 * fromReply() tries the timed text first and falls back to the plain fields when no line of it has
 * a time tag. fromTimedText() leaves the lines sorted by start, which the binary search in
 * lineAt() needs.
 */
#include "model/Lyrics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace velmor {

std::optional<Lyrics> Lyrics::fromTimedText(const QString &text) {
    // One or more time tags before a line's text, as "[01:02.50]" or "[1:02]".
    static const QRegularExpression tag(
        QStringLiteral(R"(^\[(\d{1,3}):(\d{2})(?:[.:](\d{1,3}))?\])"));
    Lyrics lyrics;
    QStringList texts;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        std::vector<qint64> starts;
        for (QRegularExpressionMatch m = tag.match(line); m.hasMatch(); m = tag.match(line)) {
            const QString fraction = m.captured(3);
            // Padded on the right, so "5" and "50" both mean 500 ms: "[01:02.50]" gives (1 * 60 +
            // 2) * 1000 + 500 = 62500.
            const qint64 fractionMs =
                fraction.isEmpty() ? 0 : fraction.leftJustified(3, QLatin1Char('0')).toLongLong();
            starts.push_back((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 1000 +
                             fractionMs);
            // The pattern matches only at the start, so the tag is cut off to let the next one
            // match.
            line = line.mid(m.capturedLength()).trimmed();
        }
        for (qint64 start : starts)
            lyrics.lines.push_back({start, line});
        // A line with several tags gets one entry per tag in lines but goes into plainText once,
        // in the order of the text, not of time.
        if (!starts.empty())
            texts << line;
    }
    if (lyrics.lines.empty())
        return std::nullopt;
    // Stable, so lines with the same start stay in the order of the text.
    std::stable_sort(lyrics.lines.begin(), lyrics.lines.end(),
                     [](const Line &a, const Line &b) { return a.startMs < b.startMs; });
    lyrics.plainText = texts.join(QLatin1Char('\n'));
    return lyrics;
}

std::optional<Lyrics> Lyrics::fromReply(const QByteArray &result) {
    const QJsonDocument document = QJsonDocument::fromJson(result);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString timed = object.value(QStringLiteral("syncedLyrics")).toString();
    if (!timed.isEmpty()) {
        if (std::optional<Lyrics> lyrics = fromTimedText(timed))
            return lyrics;
    }
    QString plain = object.value(QStringLiteral("fullLyrics")).toString();
    if (plain.trimmed().isEmpty())
        plain = object.value(QStringLiteral("lyrics")).toString();
    if (plain.trimmed().isEmpty())
        return std::nullopt;
    Lyrics lyrics;
    lyrics.plainText = plain;
    return lyrics;
}

int Lyrics::lineAt(qint64 positionMs) const {
    // Finds the first line that starts after the position. With starts 1000 and 5000, position
    // 5000 gives 2 - 1 = 1 and position 999 gives 0 - 1 = -1.
    auto after = std::upper_bound(lines.begin(), lines.end(), positionMs,
                                  [](qint64 at, const Line &line) { return at < line.startMs; });
    return static_cast<int>(after - lines.begin()) - 1;
}

} // namespace velmor
