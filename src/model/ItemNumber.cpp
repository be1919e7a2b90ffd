/*
 * Reads the digits at the start of an optional text into an int, stopping at the first other
 * character.
 */
#include "model/ItemNumber.h"

#include <limits>

namespace velmor {

int leadingDecimalNumber(const std::optional<QString> &text) {
    if (!text)
        return 0;
    qint64 value = 0;
    for (QChar c : *text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            break;
        value = value * 10 + (c.unicode() - '0');
        // Checked after each digit, so the qint64 itself cannot overflow however long the text is.
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return int(value);
}

} // namespace velmor
