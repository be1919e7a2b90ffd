// Cache file names from item ids. Ids come from the service's replies, so an id such as "../x",
// "a/b" or ".." must never name a file outside its cache folder.
//
// An id made only of letters, digits and "_", "-", ".", ":" keeps its name ("1234_3" stays
// "1234_3"); any other id, and ".", ".." and the empty id, becomes "~" followed by the hex digits
// of its UTF-8 bytes. No kept name starts with "~", so two ids never share a name, and the
// mapping can be undone (itemIdFromFileName).
//
// Threads: pure functions; any thread.
#pragma once

#include <QString>

#include <optional>

namespace velmor {

QString fileNameForItemId(const QString &itemId);
std::optional<QString> itemIdFromFileName(const QString &fileName);

} // namespace velmor
