// A row of a table: its section and its row within the section.
#pragma once

namespace velmor {

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath &a, const IndexPath &b) = default;
};

} // namespace velmor
