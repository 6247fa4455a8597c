#pragma once
// RSASSA-PKCS1-v1_5 with SHA-256 (RFC 8017) under a PKCS#8 RSA private key.

#include <expected>
#include <string>
#include <string_view>

namespace quorvel::engine::codec {

// Why a signature could not be made: the key was refused, or signing failed.
struct RsaSignatureError {
    enum class Stage { key, signing } stage;
    std::string reason;  // OpenSSL's description; never any key material
};

// The signature bytes over `input`, given the DER bytes of a PKCS#8
// PrivateKeyInfo holding an RSA key (PKCS#1 and other key types refused).
[[nodiscard]] std::expected<std::string, RsaSignatureError> rs256_sign(std::string_view pkcs8_der,
                                                                       std::string_view input);

}  // namespace quorvel::engine::codec
