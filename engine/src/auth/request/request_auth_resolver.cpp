#include "auth/request/request_auth_resolver.hpp"

#include <fmt/format.h>

#include "auth/request/token_extraction.hpp"
#include "auth/request/token_request.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/core/unix_clock.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/protocol/protocol_traits.hpp"

namespace quorvel::engine::auth::request {

RequestAuthResolver::RequestAuthResolver()
    : RequestAuthResolver(protocol::http::PlainClientOptions{}.connect_timeout) {}

RequestAuthResolver::RequestAuthResolver(std::chrono::milliseconds connect_timeout)
    : RequestAuthResolver(std::make_shared<protocol::http::HttpProtocol>(connect_timeout),
                          make_grpc_handler(connect_timeout)) {}

RequestAuthResolver::RequestAuthResolver(std::shared_ptr<ProtocolHandler> http,
                                         std::shared_ptr<ProtocolHandler> grpc)
    : http_(std::move(http)), grpc_(std::move(grpc)) {}

std::expected<AuthOutcome, EngineError> RequestAuthResolver::resolve(
    const schema::AuthProvider& provider, const AuthContext& context) {
    if (!provider.request) {
        return std::unexpected(EngineError::auth(
            fmt::format("request provider '{}' has no `request` set", provider.name)));
    }
    const Variables variables = token_request_variables(provider, context);
    const schema::Request outgoing =
        prepare_token_request(*provider.request, variables, context.root);

    ProtocolHandler* handler = nullptr;
    if (outgoing.protocol == schema::Protocol::http) handler = http_.get();
    if (outgoing.protocol == schema::Protocol::grpc) handler = grpc_.get();
    if (!handler) {
        return std::unexpected(EngineError::auth(
            fmt::format("request provider '{}' uses protocol {}, which can't fetch a token yet",
                        provider.name, protocol::display_name(outgoing.protocol))));
    }

    // The handlers' own options are the defaults, so the request's settings
    // over default options are what the handler would use; only the
    // time-out is bounded, so no token exchange can hang the run.
    EffectiveSettings settings = EffectiveSettings::resolve(outgoing.settings, {}, SendOptions{});
    settings.timeout_ms.value =
        exchange_timeout_ms(settings.timeout_ms.value, context.deadline, Clock::now());
    const SendContext send_context{settings, context.secrets, &context.root};
    auto response = handler->send_with(outgoing, send_context);
    if (!response) return std::unexpected(std::move(response.error()));

    auto extracted = extract_token(provider, *response);
    if (!extracted) return std::unexpected(std::move(extracted.error()));
    AuthOutcome outcome;
    outcome.expiry =
        expiry_from_seconds(token_lifetime_seconds(extracted->token, unix_seconds_now()));
    outcome.values.emplace(std::move(extracted->name), std::move(extracted->token));
    return outcome;
}

}  // namespace quorvel::engine::auth::request
