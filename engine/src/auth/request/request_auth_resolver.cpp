#include "auth/request/request_auth_resolver.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "auth/request/token_extraction.hpp"
#include "auth/request/token_request.hpp"
#include "quorvel/engine/base/unix_clock.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/protocol/protocol_traits.hpp"

namespace quorvel::engine::auth::request {
namespace {

// Whether the token request's body, as it goes out, holds a secret value
// (a sender's password, a secret filled in by name).
bool body_carries_secret(const schema::Request& request, const SecretValues& secrets) {
    if (!request.body) return false;
    return std::any_of(secrets.begin(), secrets.end(), [&](const auto& secret) {
        return !secret.second.empty() &&
               request.body->content.find(secret.second) != std::string::npos;
    });
}

// The redirect the exchange stopped at instead of sending the body to
// another origin; null when it stopped at none.
const RedirectHop* held_back_redirect(const EngineResponse& response) {
    if (response.status != 307 && response.status != 308) return nullptr;
    if (response.hops.empty()) return nullptr;
    const RedirectHop& last = response.hops.back();
    return last.cross_origin && !last.followed ? &last : nullptr;
}

}  // namespace

RequestAuthResolver::RequestAuthResolver()
    : RequestAuthResolver(protocol::http::PlainClientOptions{}.connect_timeout) {}

RequestAuthResolver::RequestAuthResolver(std::chrono::milliseconds connect_timeout)
    : RequestAuthResolver(protocol::make_handlers(
          {.connect_timeout = connect_timeout, .token_requests_only = true})) {}

RequestAuthResolver::RequestAuthResolver(protocol::Handlers handlers)
    : handlers_(std::move(handlers)) {}

std::expected<AuthOutcome, EngineError> RequestAuthResolver::resolve(
    const schema::AuthProvider& provider, const AuthContext& context) {
    if (!provider.request) {
        return std::unexpected(EngineError::auth(
            fmt::format("request provider '{}' has no `request` set", provider.name)));
    }
    const VariableMap variables = token_request_variables(provider, context);
    const schema::Request outgoing =
        prepare_token_request(*provider.request, variables, context.root);

    if (!protocol::Handlers::carries_token_requests(outgoing.protocol)) {
        return std::unexpected(EngineError::auth(
            fmt::format("request provider '{}' uses protocol {}, which can't fetch a token yet",
                        provider.name, protocol::display_name(outgoing.protocol))));
    }
    // Null only in a set made without that protocol's handler.
    ProtocolHandler* handler = handlers_.of(outgoing.protocol);
    if (!handler) {
        return std::unexpected(
            EngineError::not_implemented(protocol::Handlers::missing(outgoing.protocol)));
    }

    // The handlers' own options are the defaults, so the request's settings
    // over default options are what the handler would use; only the
    // time-out is bounded, so no token exchange can hang the run.
    EffectiveSettings settings = EffectiveSettings::resolve(outgoing.settings, {}, SendOptions{});
    settings.timeout_ms.value =
        exchange_timeout_ms(settings.timeout_ms.value, context.deadline, Clock::now());
    SendContext send_context{settings, context.secrets, &context.root};
    send_context.body_stays_at_origin = body_carries_secret(outgoing, context.secrets);
    auto response = handler->send_with(outgoing, send_context);
    if (!response) return std::unexpected(std::move(response.error()));
    if (send_context.body_stays_at_origin && settings.follow_redirects.value) {
        if (const RedirectHop* hop = held_back_redirect(*response)) {
            return std::unexpected(EngineError::auth(fmt::format(
                "request provider '{}': token endpoint returned {} {}: it redirects to another "
                "origin ({}), and the request's body carries a secret, so it is not sent there",
                provider.name, response->status, protocol::http::reason_phrase(response->status),
                hop->url)));
        }
    }

    auto extracted = extract_token(provider, *response);
    if (!extracted) return std::unexpected(std::move(extracted.error()));
    AuthOutcome outcome;
    outcome.expiry =
        expiry_from_seconds(token_lifetime_seconds(extracted->token, unix_seconds_now()));
    if (extracted->name != "token") outcome.token_member = extracted->name;
    outcome.values.emplace(std::move(extracted->name), std::move(extracted->token));
    return outcome;
}

}  // namespace quorvel::engine::auth::request
