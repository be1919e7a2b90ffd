// The number an album or podcast item's id stands for: its leading decimal digits, 0 when it
// does not start with one (clamped to the int range).
#pragma once

#include <QString>

#include <optional>

namespace velmor {

int leadingDecimalNumber(const std::optional<QString> &text);

} // namespace velmor
