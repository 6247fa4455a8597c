#pragma once
// The one set of UTF-8 helpers every layer uses: checking and lossy
// decoding of outside bytes, decoding into scalar values with their byte
// offsets, the Unicode white-space class, and trimming by it. An ill-formed
// sequence reads as one U+FFFD per maximal subpart (the WHATWG rule), so
// every input has a well-defined character count.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::text {

// One decoded character: its scalar value and where its bytes lie.
struct DecodedChar {
    char32_t value = 0;      // U+FFFD for an ill-formed sequence
    std::size_t offset = 0;  // byte offset of the first byte
    std::size_t length = 0;  // number of bytes
    bool valid = true;       // false: the bytes were ill-formed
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

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with each maximal ill-formed subpart replaced by U+FFFD; valid
// input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// The first `count` characters of the text (the whole text when shorter).
std::string_view first_chars(std::string_view text, std::size_t count);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace quorvel::engine::text
