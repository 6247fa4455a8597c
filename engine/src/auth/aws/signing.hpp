#pragma once
// The signer's steps after the payload hash, kept apart so that a file body
// can be hashed while it is read and tests can see the canonical request.

#include <map>
#include <string>
#include <string_view>

#include "quorvel/engine/auth/aws/sigv4.hpp"

namespace quorvel::engine::auth::aws {

struct Signature {
    std::string canonical_request;
    std::string string_to_sign;
    std::string authorization;  // the Authorization header's value
};

// sign_parts with the payload already hashed (lower-case hex SHA-256).
[[nodiscard]] std::expected<Signature, EngineError> sign_hashed(
    std::string_view method, std::string_view url, std::string_view canonical_query,
    std::map<std::string, std::string>& headers, std::string_view payload_hash,
    const SigV4Params& params, WallClock::time_point time);

// The canonical query of a URL's own query text and a query map, as
// sign_request_at builds it.
std::string canonical_query(std::string_view url_query,
                            const std::map<std::string, std::string>& query);

}  // namespace quorvel::engine::auth::aws
