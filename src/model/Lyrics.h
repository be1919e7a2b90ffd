// Lyrics: a track's words as the service gives them, either lines with the time each begins at
// (timed lyrics, "[mm:ss.xx] text" lines) or one plain text. Made from the library's lyrics
// reply (the printed "result": "syncedLyrics" when the service has times, else "fullLyrics" or
// "lyrics").
//
// Threads: a value; made on a worker, read on the main thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace velmor {

struct Lyrics {
    struct Line {
        qint64 startMs = 0;
        QString text;
    };
    std::vector<Line> lines; // timed lines, in time order; empty for plain lyrics
    QString plainText;       // plain lyrics; for timed lyrics the lines' texts

    bool isTimed() const { return !lines.empty(); }
    bool isEmpty() const { return lines.empty() && plainText.trimmed().isEmpty(); }

    // From the reply's result; none when it holds no text at all or is not a JSON object.
    static std::optional<Lyrics> fromReply(const QByteArray &result);
    // Timed lines from "[mm:ss.xx] text" lines; lines without a time are left out. None when no
    // line has a time.
    static std::optional<Lyrics> fromTimedText(const QString &text);
    // The index of the line sung at positionMs: the last that began at or before it; -1 before
    // the first (and for plain lyrics).
    int lineAt(qint64 positionMs) const;
};

} // namespace velmor
