/*
 * Turns the body of a successful token reply into a credential, parsing it once and reading both
 * the token and its expiry from that one document.
 */
#include <fmt/format.h>

#include "auth/integration/integration_resolver.hpp"
#include "auth/oauth/token_reply.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::auth::integration {

std::expected<AuthOutcome, EngineError> outcome_from_json(std::string_view body,
                                                          std::string_view field,
                                                          std::string_view provider) {
    auto reply = text::parse_json(body);
    if (!reply) {
        return std::unexpected(
            EngineError::auth(fmt::format("token response was not JSON: {}", reply.error())));
    }
    // The caller chooses which member to read, but the result is stored under "token" whatever its
    // source: with field "id_token" the value still ends up as "token".
    auto token = oauth::string_member(*reply, field);
    if (!token) {
        return std::unexpected(EngineError::auth(
            fmt::format("provider '{}': no `{}` in token response", provider, field)));
    }
    AuthOutcome outcome;
    outcome.values.emplace("token", std::move(*token));
    outcome.expiry = oauth::expiry_from_reply(*reply);
    return outcome;
}

}  // namespace quorvel::engine::auth::integration
