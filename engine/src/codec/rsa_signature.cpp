/*
 * Turns a PEM text into bytes, loads an RSA private key from PKCS#8 DER and signs with it. A
 * caller with a PEM key passes the result of pem_bytes to from_pkcs8 and signs with the key that
 * this returns. Failures come back as text, and OpenSSL's error queue is emptied when one is
 * reported, so that an old entry does not explain a later failure.
 */
#include "codec/rsa_signature.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cctype>

#include "codec/base64.hpp"

namespace quorvel::engine::codec {
namespace {

// Takes the oldest entry of this thread's error queue, then drops the rest so that they cannot be
// reported for a later call.
std::string openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL error";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : fmt::format("OpenSSL error {:#x}", code);
}

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && is_space(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && is_space(line.back()))
        line.remove_suffix(1);
    return line;
}

bool standard_alphabet(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
}

// Why the strict decoder refused a body, by position and kind only.
std::string base64_problem(std::string_view body) {
    // For a body of nothing but "=", find_last_not_of gives npos and adding one wraps to 0, so
    // each "=" counts as padding. In "ab=c" the data ends at 4, so the "=" is reported as
    // character 3. Positions count in the joined body, not in the PEM text.
    const std::size_t data_end = body.find_last_not_of('=') + 1;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (!standard_alphabet(body[i]) && !(body[i] == '=' && i >= data_end)) {
            return fmt::format("character {} is not in the standard Base64 alphabet", i + 1);
        }
    }
    if (body.size() % 4 != 0)
        return fmt::format("{} characters is not a whole number of 4-character groups",
                           body.size());
    // What is left has legal characters and a whole number of groups, such as "YWJ=", whose last
    // letter has unused bits set.
    return "the padding is not canonical";
}

}  // namespace

std::expected<std::string, std::string> pem_bytes(std::string_view pem) {
    std::string body;
    while (!pem.empty()) {
        const auto end = pem.find('\n');
        std::string_view line = pem.substr(0, end);
        pem = end == std::string_view::npos ? std::string_view() : pem.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.starts_with("-----")) continue;
        body += line;
    }
    auto bytes = base64_decode_strict(body, Base64Alphabet::standard, Base64Padding::padded);
    if (!bytes) return std::unexpected(base64_problem(body));
    return std::move(*bytes);
}

std::expected<RsaSigningKey, std::string> RsaSigningKey::from_pkcs8(std::string_view der) {
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    // The decoder moves this pointer past what it parsed, while start stays put for the
    // trailing-bytes check below.
    const unsigned char* at = start;
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, static_cast<long>(der.size())),
        &PKCS8_PRIV_KEY_INFO_free);
    ERR_clear_error();
    if (!info) return std::unexpected("the bytes are not a PKCS#8 PrivateKeyInfo");
    if (at != start + der.size()) return std::unexpected("bytes follow the PKCS#8 PrivateKeyInfo");
    const ASN1_OBJECT* algorithm = nullptr;
    // The algorithm is borrowed from info, so it must not be freed or used after info is gone.
    PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info.get());
    if (OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
        const char* name = OBJ_nid2sn(OBJ_obj2nid(algorithm));
        return std::unexpected(
            fmt::format("the key's algorithm is {}, not rsaEncryption",
                        name && OBJ_obj2nid(algorithm) != NID_undef ? name : "unknown"));
    }
    // A new key that the caller owns; RsaSigningKey takes it over and frees it.
    EVP_PKEY* key = EVP_PKCS82PKEY(info.get());
    if (!key)
        return std::unexpected(fmt::format("the RSA key does not load: {}", openssl_reason()));
    return RsaSigningKey(key);
}

std::expected<std::string, std::string> RsaSigningKey::sign(std::string_view input) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context) return std::unexpected(openssl_reason());
    // Belongs to the context, which frees it.
    EVP_PKEY_CTX* options = nullptr;
    if (EVP_DigestSignInit(context.get(), &options, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(options, RSA_PKCS1_PADDING) != 1) {
        return std::unexpected(openssl_reason());
    }
    std::size_t size = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    // With no output buffer the call only reports the largest signature size; the second call does
    // the signing.
    if (EVP_DigestSign(context.get(), nullptr, &size, data, input.size()) != 1)
        return std::unexpected(openssl_reason());
    std::string signature(size, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       data, input.size()) != 1) {
        return std::unexpected(openssl_reason());
    }
    signature.resize(size);
    return signature;
}

}  // namespace quorvel::engine::codec
