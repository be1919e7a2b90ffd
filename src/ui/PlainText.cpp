/*
 * Reduces text to one bounded line, then adapts that line to its place: a tool tip is escaped only
 * where Qt would take it for markup, and a button text gets its ampersands doubled.
 */
#include "ui/PlainText.h"

#include <QTextDocument>

namespace velmor::PlainText {

namespace {

bool breaksTheLine(QChar c) {
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator || c.isSpace();
}

} // namespace

QString oneLine(const QString &text, int maxChars) {
    QString line;
    line.reserve(std::min<qsizetype>(text.size(), maxChars + 1));
    // A break is only remembered and written as one space before the next visible character, so
    // breaks at either end vanish: " A\n\tB " gives "A B".
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (breaksTheLine(c)) {
            pendingSpace = !line.isEmpty();
            continue;
        }
        if (pendingSpace)
            line += u' ';
        pendingSpace = false;
        line += c;
        // One character too many proves the cut: with maxChars 5, "abcdefgh" stops at "abcdef" and
        // becomes "abcd…".
        if (line.size() > maxChars)
            break;
    }
    if (line.size() <= maxChars)
        return line;
    line.truncate(std::max(0, maxChars - 1));
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1); // never half a character
    return line.trimmed() + u'…';
}

QString toolTip(const QString &text) {
    const QString line = oneLine(text);
    if (!Qt::mightBeRichText(line))
        return line;
    // Escaped inside a document of its own, it shows as the characters it is made of.
    return QStringLiteral("<qt>%1</qt>").arg(line.toHtmlEscaped());
}

QString forButton(const QString &text) {
    QString escaped = oneLine(text);
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

} // namespace velmor::PlainText
