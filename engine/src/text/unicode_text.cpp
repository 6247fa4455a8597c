/*
 * Walks UTF-8 text one character at a time to cut, decode, count and trim it. The loops step by
 * the length decode_at reports, so they need it to be at least 1 to end. Cutting and trimming
 * return views into the caller's bytes, which must outlive them.
 */
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::text {

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n)
        pos += decode_at(text, pos).length;
    return text.substr(0, pos);
}

std::vector<DecodedChar> decode(std::string_view text) {
    std::vector<DecodedChar> chars;
    // No character takes less than a byte, so this is room enough for all of them.
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        chars.push_back(decode_at(text, i));
        i += chars.back().length;
    }
    return chars;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count)
        i += decode_at(text, i).length;
    return count;
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const DecodedChar c = decode_at(text, start);
        if (!is_space(c.value)) break;
        start += c.length;
    }
    return text.substr(start);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    // Scan forward and remember where the last non-space character ends:
    // UTF-8 cannot be decoded backwards safely when it may be invalid.
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const DecodedChar c = decode_at(text, i);
        i += c.length;
        // For "a b " end goes to 1, stays there over the inner space, moves to 3 after "b" and
        // stays. Text of spaces only arrives here empty and gives an empty view.
        if (!is_space(c.value)) end = i;
    }
    return text.substr(0, end);
}

}  // namespace quorvel::engine::text
