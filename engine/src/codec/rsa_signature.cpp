#include "codec/rsa_signature.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace quorvel::engine::codec {
namespace {

struct InfoFree {
    void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// OpenSSL's reason for the last error, or the fallback; the queue is cleared.
std::string openssl_reason(std::string_view fallback) {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? std::string(reason) : std::string(fallback);
}

std::unexpected<RsaSignatureError> refused(RsaSignatureError::Stage stage,
                                           std::string_view fallback) {
    return std::unexpected(RsaSignatureError{stage, openssl_reason(fallback)});
}

}  // namespace

std::expected<std::string, RsaSignatureError> rs256_sign(std::string_view pkcs8_der,
                                                         std::string_view input) {
    using Stage = RsaSignatureError::Stage;
    ERR_clear_error();
    const auto* cursor = reinterpret_cast<const unsigned char*>(pkcs8_der.data());
    const std::unique_ptr<PKCS8_PRIV_KEY_INFO, InfoFree> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(pkcs8_der.size())));
    if (!info) return refused(Stage::key, "not a PKCS#8 structure");
    if (cursor != reinterpret_cast<const unsigned char*>(pkcs8_der.data()) + pkcs8_der.size()) {
        return std::unexpected(RsaSignatureError{Stage::key, "trailing bytes after the key"});
    }
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKCS82PKEY(info.get()));
    if (!key) return refused(Stage::key, "the key cannot be read");
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        return std::unexpected(RsaSignatureError{Stage::key, "the key is not an RSA key"});
    }
    const std::unique_ptr<EVP_MD_CTX, MdFree> context(EVP_MD_CTX_new());
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return refused(Stage::signing, "cannot start signing");
    std::size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    if (EVP_DigestSign(context.get(), nullptr, &length, data, input.size()) != 1)
        return refused(Stage::signing, "cannot size the signature");
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       data, input.size()) != 1)
        return refused(Stage::signing, "signing failed");
    signature.resize(length);
    return signature;
}

}  // namespace quorvel::engine::codec
