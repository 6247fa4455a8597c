#pragma once
// Service-account custom tokens: a key file, held as a secret's value, read
// strictly, and JSON Web Tokens signed with its RSA key (RS256). Every call
// parses and signs anew; nothing is kept and nothing goes over the network.
// Errors are EngineError::Auth and never quote the key file: it holds a
// private key.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"

namespace quorvel::engine::auth::service_account {

// The audience of a custom token: the identity toolkit's custom-token
// sign-in.
inline constexpr std::string_view kCustomTokenAudience =
    "https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit";

struct ServiceAccount {
    std::string project_id;
    std::string client_email;
    std::string private_key;  // PEM of a PKCS#8 RSA private key

    // One JSON object with the three fields as strings (other keys are
    // ignored); a key given twice, a value of another type, or text after
    // the object is refused, and so is an empty field.
    [[nodiscard]] static std::expected<ServiceAccount, EngineError> parse(
        std::string_view key_file);

    friend bool operator==(const ServiceAccount&, const ServiceAccount&) = default;
};

// The signed token for those claims: the fixed header
// {"alg":"RS256","typ":"JWT"}, the claims written compactly in their order,
// both as unpadded URL-safe Base64, and the RS256 signature.
[[nodiscard]] std::expected<std::string, EngineError> sign_jwt(
    const ServiceAccount& account, const nlohmann::ordered_json& claims);

// The custom token of a uid, issued at that Unix time: claims iss, sub, aud,
// iat, exp (iat + 3600) and uid, in this order.
[[nodiscard]] std::expected<std::string, EngineError> custom_token_at(const ServiceAccount& account,
                                                                      std::string_view uid,
                                                                      std::uint64_t issued_at);

// The same, issued now (0 with a clock before the epoch).
[[nodiscard]] std::expected<std::string, EngineError> custom_token(const ServiceAccount& account,
                                                                   std::string_view uid);

}  // namespace quorvel::engine::auth::service_account
