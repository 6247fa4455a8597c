#pragma once
// Small UTF-8 helpers shared by the engine: decoding into scalar values with
// their byte offsets, the Unicode white-space class, and trimming by it.
// Invalid bytes decode one at a time as U+FFFD, so every input has a
// well-defined character count.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::text {

// One decoded character: its scalar value and where its bytes lie.
struct DecodedChar {
    char32_t value = 0;
    std::size_t offset = 0;  // byte offset of the first byte
    std::size_t length = 0;  // number of bytes
};

// Decodes one character at `offset` (which must be < text.size()).
DecodedChar decode_at(std::string_view text, std::size_t offset);

// Decodes the whole text.
std::vector<DecodedChar> decode(std::string_view text);

// Number of characters (scalar values) in the text.
std::size_t char_count(std::string_view text);

// The Unicode White_Space property.
bool is_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);

// The text with Unicode white space removed at the start only.
std::string_view trim_start(std::string_view text);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t c);

// The regular-expression class (RE2 syntax) of the same white space, for
// patterns that must agree with is_space.
inline constexpr std::string_view kSpaceClassRe2 =
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";

}  // namespace quorvel::engine::text
