#pragma once

// Text from the service (titles, artists, playlist names) as the window shows it: never as
// markup, on one line, at a length a row or a title bar can hold. A title like
// `<img src="file:///…">` or `<a href=…>` reads as those characters, and a title of 10,000
// characters with line breaks becomes one line cut with "…".
//
// Labels showing such text are set to Qt::PlainText where they are made; these helpers cover
// what has no such switch (tool tips, which Qt renders as rich text when the text looks like
// markup; button texts, where "&" marks a shortcut; window titles and rows, which take any
// length).
#include <QString>

namespace velmor::PlainText {

// Enough for any real title; a row or title bar elides long before this.
constexpr int kMaxLineChars = 200;

// Line breaks, tabs and other control characters become spaces, runs of spaces one space, and
// a text longer than maxChars is cut to maxChars characters ending in "…".
QString oneLine(const QString &text, int maxChars = kMaxLineChars);

// A tool tip that shows the text as it is, whatever it looks like.
QString toolTip(const QString &text);

// Button and menu texts: "&" stays an ampersand instead of marking a shortcut.
QString forButton(const QString &text);

} // namespace velmor::PlainText
