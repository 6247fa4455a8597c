#pragma once
// The qv helpers scripts call through __qv_call: HMAC and SHA-256 digests,
// base64 and base64url, decoding a JWT's payload (never verified) and
// signing one with HS256, HS384, HS512 or RS256.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::script {

// One operation by name over its JSON arguments; the answer is a compact
// JSON object holding `value` or, for every failure, `error`.
std::string qv_call(std::string_view operation, std::string_view arguments);

// A data argument as bytes: a string's UTF-8, {hex: …}, {base64: …}, the
// compact JSON text of any other scalar or array, nothing for null.
[[nodiscard]] std::expected<std::string, std::string> read_data_arg(
    const nlohmann::ordered_json* value, std::string_view field);

// The first of standard padded, standard unpadded, URL-safe padded and
// URL-safe unpadded base64 that takes the trimmed text.
[[nodiscard]] std::optional<std::string> decode_base64_any(std::string_view text);

}  // namespace quorvel::engine::script
