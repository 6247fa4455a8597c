#pragma once

// A minimal UTF-8 walker for the report texts: decodes one character at a
// time and reports malformed sequences instead of guessing.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel::engine::report::detail {

struct DecodedChar {
    char32_t code_point = 0;  // meaningless when !valid
    std::size_t length = 1;   // bytes consumed (1 for a malformed byte)
    bool valid = false;
};

// Decodes the character starting at `pos` (which must be < text.size()).
// Overlong forms, surrogates and values above U+10FFFF count as malformed.
DecodedChar decode_at(std::string_view text, std::size_t pos);

inline bool is_continuation_byte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace quorvel::engine::report::detail
