#pragma once
// Taking the token out of a token request's response, and reading its
// lifetime when it is a JSON Web Token.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/schema/records/auth_provider.hpp"

namespace quorvel::engine::auth::request {

struct ExtractedToken {
    std::string name;  // the value's name: the extraction's `var`, else "token"
    std::string token;
    friend bool operator==(const ExtractedToken&, const ExtractedToken&) = default;
};

// By the provider's extraction (status, a header by exact name, a dotted
// body path), or without one the first top-level string member among
// token, access_token, accessToken, idToken, id_token and jwt. The status
// of the response is not looked at. Errors are EngineError::Auth and never
// quote the body: it may hold the credential.
[[nodiscard]] std::expected<ExtractedToken, EngineError> extract_token(
    const schema::AuthProvider& provider, const EngineResponse& response);

// Seconds until the JWT's `exp` (0 once it has passed), or 3600 for a token
// that is no JWT, whose payload does not decode, or whose `exp` is not an
// unsigned integer; also 3600 without a wall-clock time (a clock before the
// epoch). The signature is never checked.
std::uint64_t token_lifetime_seconds(std::string_view token, std::optional<std::uint64_t> now_unix);

}  // namespace quorvel::engine::auth::request
