#pragma once
// Standard-alphabet Base64 for the transform node: padded encoding, and
// strict decoding that accepts only the canonical form (length a multiple of
// four, "=" only as padding, unused trailing bits zero).

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::codec {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or nothing when the text is not canonical Base64.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace quorvel::engine::codec
