/*
 * Reads UTF-8 text character by character for search folding and cover initials. decodeAt turns
 * the bytes at a position into a code point and moves the position on; foldCase passes each one
 * through lower and encode back to bytes, while initialsOf passes it through transliterate.
 * Escaping and splitting work on plain bytes instead.
 */
#include "Text.h"

#include <cctype>

namespace velmor::service {

namespace {

// Decodes one UTF-8 sequence at text[at]; a malformed byte decodes as itself.
char32_t decodeAt(const std::string &text, size_t &at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // A lead byte at the very end has no partner to read, so it is returned alone. Each path moves
    // the position by at least one, which is what ends the callers' loops.
    if (lead < 0x80 || at + 1 >= text.size()) {
        ++at;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0 && (byte(at + 1) & 0xC0) == 0x80) {
        // Д is D0 94: 0x10 shifted left by six gives 0x400, and 0x14 makes it 0x414.
        char32_t c = ((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
        at += 2;
        return c;
    }
    if ((lead & 0xF0) == 0xE0 && at + 2 < text.size()) {
        char32_t c = ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        at += 3;
        return c;
    }
    ++at;
    return lead;
}

void encode(char32_t c, std::string &out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bytes carry 16 bits, enough here because decodeAt returns at most 0xFFFF.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0x0410 && c <= 0x042F) // А..Я
        return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F) // Ѐ..Џ, Ё among them
        return c + 0x50;
    return c;
}

char transliterate(char32_t c) {
    // Lowering first lets one table serve both cases. A result of 0 means the character gives no
    // initial.
    c = lower(c);
    if (c < 0x80)
        return std::isalnum(static_cast<int>(c))
                   ? static_cast<char>(std::toupper(static_cast<int>(c)))
                   : 0;
    // а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я
    static const char kLatin[] = "ABVGDEZZIIKLMNOPRSTUFHCCSS\0Y\0EUY";
    // One entry per letter from 0x0430 on. The entries for ъ and ь are 0, and ё lies outside the
    // range, hence its own test below.
    if (c >= 0x0430 && c <= 0x044F)
        return kLatin[c - 0x0430];
    if (c == 0x0451)
        return 'E';
    return 0;
}

} // namespace

std::string foldCase(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();)
        encode(lower(decodeAt(utf8, at)), out);
    return out;
}

std::string escapeHtml(const std::string &text) {
    std::string out;
    // A single pass over the input, so the ampersand of an entity just written is not escaped
    // again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string initialsOf(const std::string &utf8) {
    std::string initials;
    bool atWordStart = true;
    for (size_t at = 0; at < utf8.size() && initials.size() < 2;) {
        char32_t c = decodeAt(utf8, at);
        if (c == ' ' || c == '-') {
            atWordStart = true;
            continue;
        }
        // The flag stays set until a character yields a letter or digit, so signs are skipped:
        // "Red & Blue" gives RB and "& Sons" just S. Text with no usable character gives an empty
        // string.
        if (atWordStart) {
            if (char latin = transliterate(c)) {
                initials += latin;
                atWordStart = false;
            }
        }
    }
    return initials;
}

std::vector<std::string> splitNonEmpty(const std::string &text, char sep) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // start equals the size after a trailing separator; the last piece is then empty and dropped.
    // "a,,b" split on a comma gives a and b.
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace velmor::service
