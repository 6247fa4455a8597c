#pragma once
// UTF-8 helpers for text that comes from outside the process (files, child
// processes, environment variables), where bytes must be checked or decoded
// before they are treated as text.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::workspace::text {

// The I/O error text used when a file that must be text is not valid UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the bytes as UTF-8, replacing each invalid sequence (each maximal
// subpart of an ill-formed sequence) with U+FFFD. Valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// True for the characters of the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space. The text must be
// valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The first `count` characters (Unicode scalar values, not bytes) of a valid
// UTF-8 text; the whole text when it is shorter.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace quorvel::workspace::text
