#pragma once
// Inline auth: a credential named in the request itself (bearer, basic or
// API key) whose value is looked up among the run's secret values at send
// time. Never cached; resolved afresh on every send.

#include <expected>
#include <string_view>
#include <utility>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::auth {

// The credential (its only value is "token") and the rule that places it:
// bearer and basic go into the Authorization header, an API key where its
// placement says (header by default) under its name (default "X-API-Key").
// Fails with EngineError::Auth on a blank valueRef, a secret without a
// value, or an API key placed in the body or in a variable.
[[nodiscard]] std::expected<std::pair<AuthOutcome, schema::AuthInject>, EngineError>
resolve_inline_auth(const schema::InlineAuth& auth, const SecretValues& secrets,
                    std::string_view request_name);

}  // namespace quorvel::engine::auth
