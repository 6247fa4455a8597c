/*
 * Reads a character's length and its smallest allowed code point from the lead byte, then folds in
 * six bits per continuation byte; every malformed form gives the default result of length 1, so a
 * caller advancing by length still moves on.
 */
#include "report/utf8_walk.hpp"

namespace quorvel::engine::report::detail {

DecodedChar decode_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    // Must come before the loop, which would read past the end of a truncated character.
    if (pos + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation_byte(byte)) return {};
        value = (value << 6) | (byte & 0x3F);
    }
    // The bytes E0 80 AF pass the loop but give 0x2F, below the three-byte minimum of 0x800, so
    // they are refused as overlong.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, length, true};
}

}  // namespace quorvel::engine::report::detail
