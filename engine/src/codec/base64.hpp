#pragma once
// Base64 in both alphabets of RFC 4648. Encoding writes the padding or
// leaves it out. Strict decoding takes only the canonical form (where exact
// bytes matter: tokens, signatures, the transform node); lenient decoding
// takes what people and other tools write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::codec {

enum class Base64Alphabet : std::uint8_t {
    standard,  // "+" and "/"
    url_safe,  // "-" and "_"
};

enum class Base64Padding : std::uint8_t {
    padded,    // "=" fills the last group to four characters
    unpadded,  // no "=" at all
};

std::string base64_encode(std::string_view bytes,
                          Base64Alphabet alphabet = Base64Alphabet::standard,
                          Base64Padding padding = Base64Padding::padded);

// The decoded bytes, or nothing when the text is not canonical in the given
// alphabet and padding: only that alphabet's characters, no white space,
// padding exactly as the form asks (padded: length a multiple of four, "="
// only at the end), and the bits the last character leaves unused zero.
[[nodiscard]] std::optional<std::string> base64_decode_strict(
    std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard,
    Base64Padding padding = Base64Padding::padded);

// The decoded bytes of either alphabet, ASCII white space skipped anywhere,
// padding optional (at most two "=", only at the end), unused bits ignored.
// Nothing for any other character or a lone last character (six bits make
// no byte).
[[nodiscard]] std::optional<std::string> base64_decode_lenient(std::string_view text);

}  // namespace quorvel::engine::codec
