// Cache file names from item ids. Ids come from the service's replies, so an id such as "../x",
// "a/b" or ".." must never name a file outside its cache folder.
//
// An id made only of letters, digits and "_", "-", ".", ":" keeps its name ("1234_3" stays
// "1234_3"); any other id, and ".", ".." and the empty id, becomes "~" followed by the hex digits
// of its UTF-8 bytes. No kept name starts with "~", so two ids never share a name, and the
// mapping can be undone (itemIdFromFileName).
//
// A file name holds at most 255 bytes, and the cache's writer first writes beside the final
// name under a longer temporary one (".<name>.<8 hex digits>.part", 15 bytes more). A name of
// either kind that would leave no room for those and the extension (".png", ".mp3") becomes
// instead the start of the id, cut at a character, with characters other than letters, digits
// and "_", "-", ":" as "_", followed by "~" and the SHA-256 of the whole id in hex: distinct for
// distinct ids, and never a kept or a hex name (those have no "~" after their first character).
// Such a name cannot be undone. Ids short enough to be cached before keep their name, so the
// files cached under them are still found.
//
// Threads: pure functions; any thread.
#pragma once

#include <QString>

#include <optional>

namespace velmor {

// The longest name fileNameForItemId() gives, in UTF-8 bytes.
inline constexpr qsizetype kMaxItemFileNameBytes = 255 - 15 - 4;

QString fileNameForItemId(const QString &itemId);
std::optional<QString> itemIdFromFileName(const QString &fileName);

} // namespace velmor
