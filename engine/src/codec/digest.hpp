#pragma once
// SHA-2 digests (FIPS 180-4) and their HMACs (RFC 2104), through OpenSSL.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::engine::codec {

enum class DigestAlgorithm : std::uint8_t { sha256, sha384, sha512 };

// The raw digest bytes (32, 48 or 64).
std::string digest(DigestAlgorithm algorithm, std::string_view data);

// The raw tag bytes; an empty key is a valid key.
std::string hmac(DigestAlgorithm algorithm, std::string_view key, std::string_view data);

}  // namespace quorvel::engine::codec
