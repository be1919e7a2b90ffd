// Text helpers of the service: case folding for search, HTML escaping for the sign-in pages,
// cover initials, and form-field splitting.
#pragma once

#include <string>
#include <vector>

namespace velmor::service {

// Lower-cases ASCII and Cyrillic letters of a UTF-8 text; other characters pass unchanged.
std::string foldCase(const std::string &utf8);

std::string escapeHtml(const std::string &text);

// One or two Latin letters for a cover: the first letters of the first two words, Cyrillic
// letters transliterated, so the block font can draw them.
std::string initialsOf(const std::string &utf8);

// Splits on sep, dropping empty pieces.
std::vector<std::string> splitNonEmpty(const std::string &text, char sep);

} // namespace velmor::service
