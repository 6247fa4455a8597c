#pragma once
// Clerk sessions: a session token (a JWT, kept 20 s) for a user, through a
// sign-in token from the backend API exchanged at the instance's frontend
// API, or for an existing session straight from the backend API.

#include <expected>
#include <string>
#include <string_view>

#include "auth/integration/integration_resolver.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"

namespace quorvel::engine::auth::clerk {

[[nodiscard]] std::expected<AuthOutcome, EngineError> sign_in(const integration::FlowInput& input);

// The text of the reply's top-level string member `name`; `label` names the
// call in errors. A refused reply's body is shown cut and masked, an
// accepted one's only by its member names.
[[nodiscard]] std::expected<std::string, EngineError> json_field(
    const protocol::http::PlainResponse& response, std::string_view name, std::string_view label);

// The text as one URL path segment: everything but the unreserved
// characters percent-encoded, so a session id from a reply cannot reach
// another path.
std::string path_segment(std::string_view text);

}  // namespace quorvel::engine::auth::clerk
