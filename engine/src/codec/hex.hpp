#pragma once
// Hexadecimal text of bytes: two lower-case digits a byte out, either case in.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::codec {

std::string hex_encode(std::string_view bytes);

// The bytes, or nothing when the text is not an even-length run of
// hexadecimal digits.
[[nodiscard]] std::optional<std::string> hex_decode(std::string_view text);

}  // namespace quorvel::engine::codec
