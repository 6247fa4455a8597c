#pragma once
// The one set of UTF-8 helpers the engine and the layers above use:
// checking and lossy decoding of outside bytes, decoding into scalar values
// with their byte offsets, the Unicode white-space class, and trimming by
// it. An ill-formed sequence reads as one U+FFFD per maximal subpart (the
// WHATWG rule), so every input has a well-defined character count. The
// basics (checking, decoding one character, lossy decoding, encoding) are
// the schema layer's, which reads files by the same rule; they are named
// here beside the rest.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/text/utf8.hpp"

namespace quorvel::engine::text {

using schema::text::append_utf8;
using schema::text::decode_at;
using schema::text::decode_utf8_lossy;
using schema::text::DecodedChar;
using schema::text::is_valid_utf8;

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

// The first `count` characters of the text (the whole text when shorter).
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace quorvel::engine::text
