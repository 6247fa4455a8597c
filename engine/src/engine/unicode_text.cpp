/*
 * Decodes UTF-8 strictly and builds counting and trimming on top of that one decoder. A malformed
 * sequence consumes a single byte, so every loop here moves forward and ends on any input.
 * Trimming returns views into the caller's text and copies nothing.
 */
#include "engine/unicode_text.hpp"

namespace quorvel::engine::text {

DecodedChar decode_at(std::string_view text, std::size_t offset) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the
    // comparisons and shifts below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    const DecodedChar invalid{U'\uFFFD', offset, 1};
    if (lead < 0x80) return {lead, offset, 1};

    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The lead byte's high bits give the length, its low bits start the value, and `minimum` is
    // the smallest value that needs that length.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte with no lead, or a lead of 0xF8 and above.
        return invalid;
    }
    // The sequence is cut off by the end of the text; checking first keeps the loop below within
    // bounds.
    if (offset + length > text.size()) return invalid;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80) return invalid;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        // For example, C0 80 decodes to 0, below its minimum of 0x80, and ED A0 80 decodes to the
        // surrogate 0xD800.
        return invalid;
    }
    return {value, offset, length};
}

std::vector<DecodedChar> decode(std::string_view text) {
    std::vector<DecodedChar> chars;
    // A character takes at least one byte, so the byte count is an upper bound and the vector
    // never regrows.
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
    // An invalid byte decodes to U+FFFD, which is not white space, so trimming stops there.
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
        if (!is_space(c.value)) end = i;
    }
    // For text that is all white space `end` is still 0, which gives an empty view.
    return text.substr(0, end);
}

// Does not check `c`, so the caller must pass a scalar value; a surrogate would be encoded as
// three invalid bytes. U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace quorvel::engine::text
