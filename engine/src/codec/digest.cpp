/*
 * Computes SHA-2 digests and HMAC tags, each in a single OpenSSL call. Both functions pick the
 * digest through one switch, pass their input through one pointer helper and return raw bytes, not
 * text.
 */
#include "codec/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace quorvel::engine::codec {
namespace {

const EVP_MD* message_digest(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::sha256:
            return EVP_sha256();
        case DigestAlgorithm::sha384:
            return EVP_sha384();
        case DigestAlgorithm::sha512:
            return EVP_sha512();
    }
    // Reached only by a value outside the three enumerators, which is then hashed as SHA-256.
    return EVP_sha256();
}

const unsigned char* bytes_of(std::string_view text) {
    // OpenSSL wants a pointer even for no bytes.
    static const unsigned char kNone = 0;
    return text.empty() ? &kNone : reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string digest(DigestAlgorithm algorithm, std::string_view data) {
    // Large enough for any OpenSSL digest; the call reports the real length, so SHA-384 fills 48
    // bytes and just those are returned.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes_of(data), data.size(), out, &length, message_digest(algorithm), nullptr);
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string hmac(DigestAlgorithm algorithm, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(message_digest(algorithm), bytes_of(key), static_cast<int>(key.size()), bytes_of(data),
         data.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace quorvel::engine::codec
