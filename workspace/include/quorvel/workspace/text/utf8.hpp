#pragma once
// UTF-8 helpers for text that comes from outside the process (files, child
// processes, environment variables): the engine's one implementation, under
// the names the workspace uses.

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::workspace::text {

// The I/O error text used when a file that must be text is not valid UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

using engine::text::decode_utf8_lossy;
using engine::text::first_chars;
using engine::text::is_valid_utf8;

// True for the characters of the Unicode White_Space property.
inline bool is_white_space(char32_t c) {
    return engine::text::is_space(c);
}

// The text without leading and trailing Unicode white space.
inline std::string_view trim_white_space(std::string_view text) {
    return engine::text::trim(text);
}

}  // namespace quorvel::workspace::text
