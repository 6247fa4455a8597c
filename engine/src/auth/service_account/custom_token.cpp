// Signing service-account JSON Web Tokens.

#include <fmt/format.h>

#include "auth/service_account/service_account.hpp"
#include "codec/jwt.hpp"
#include "codec/rsa_signature.hpp"
#include "quorvel/engine/base/unix_clock.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::auth::service_account {
namespace {

// Used as these exact bytes, never rebuilt from a map.
constexpr std::string_view kHeader = R"({"alg":"RS256","typ":"JWT"})";
// Seconds between iat and exp.
constexpr std::uint64_t kCustomTokenLifetime = 3600;

}  // namespace

// Stops at the first step that fails, and each step has its own message, so a PEM problem can be
// told from a key of the wrong kind.
std::expected<std::string, EngineError> sign_jwt(const ServiceAccount& account,
                                                 const nlohmann::ordered_json& claims) {
    // The text that gets signed: encoded header and claims. It must stay unchanged until the
    // signature has been made over it.
    std::string token = codec::jwt_signing_input(kHeader, text::compact_json(claims));

    auto der = codec::pem_bytes(account.private_key);
    if (!der) {
        return std::unexpected(EngineError::auth(
            fmt::format("service account private_key is not valid PEM: {}", der.error())));
    }
    // The PEM wrapper is already off here; this step checks that the bytes inside are a PKCS#8 RSA
    // key.
    auto key = codec::RsaSigningKey::from_pkcs8(*der);
    if (!key) {
        return std::unexpected(EngineError::auth(
            fmt::format("service account private_key is not a PKCS#8 RSA key: {}", key.error())));
    }
    auto signature = key->sign(token);
    if (!signature) {
        return std::unexpected(
            EngineError::auth(fmt::format("JWT signing failed: {}", signature.error())));
    }
    // The text is given up only now, after signing has read it.
    return codec::jwt_token(std::move(token), *signature);
}

// The time is a parameter, so equal inputs give equal claims whatever the clock says.
std::expected<std::string, EngineError> custom_token_at(const ServiceAccount& account,
                                                        std::string_view uid,
                                                        std::uint64_t issued_at) {
    // This JSON type keeps insertion order, so the order of the assignments below is the order of
    // the signed bytes.
    nlohmann::ordered_json claims = nlohmann::ordered_json::object();
    claims["iss"] = account.client_email;
    claims["sub"] = account.client_email;
    claims["aud"] = kCustomTokenAudience;
    claims["iat"] = issued_at;
    // Issued at 1700000000, the token expires at 1700003600.
    claims["exp"] = issued_at + kCustomTokenLifetime;
    claims["uid"] = uid;
    return sign_jwt(account, claims);
}

std::expected<std::string, EngineError> custom_token(const ServiceAccount& account,
                                                     std::string_view uid) {
    // Without a usable clock reading the claims become iat 0 and exp 3600; no error is returned.
    return custom_token_at(account, uid, unix_seconds_now().value_or(0));
}

}  // namespace quorvel::engine::auth::service_account
