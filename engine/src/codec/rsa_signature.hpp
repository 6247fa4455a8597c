#pragma once
// RSASSA-PKCS1-v1_5 with SHA-256 (RFC 8017) under an RSA private key given
// as PKCS#8, and the bytes of a PEM text: service-account tokens and
// scripts' JWTs sign through the same code.

#include <openssl/evp.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::engine::codec {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

class RsaSigningKey {
  public:
    // The key of a DER PrivateKeyInfo whose algorithm is rsaEncryption and
    // which fills the bytes exactly. PKCS#1 documents, other algorithms
    // (EC, RSA-PSS) and trailing bytes are refused; the error text says
    // which, and never holds key material.
    [[nodiscard]] static std::expected<RsaSigningKey, std::string> from_pkcs8(std::string_view der);

    // The signature of the input, as long as the modulus; the error is
    // OpenSSL's reason.
    [[nodiscard]] std::expected<std::string, std::string> sign(std::string_view input) const;

  private:
    explicit RsaSigningKey(EVP_PKEY* key) : key_(key) {}
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key_;
};

// The bytes of a PEM text: lines split at line feeds, a carriage return at a
// line's end dropped, each line trimmed, blank lines and "-----" lines
// left out, the rest joined and decoded as canonical padded standard
// Base64. The error says what is wrong without quoting the text.
[[nodiscard]] std::expected<std::string, std::string> pem_bytes(std::string_view pem);

}  // namespace quorvel::engine::codec
