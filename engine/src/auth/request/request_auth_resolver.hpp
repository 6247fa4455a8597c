#pragma once
// Auth providers of kind `request`: the provider's own saved request is sent
// once, through handlers that belong to the authentication code alone, and
// the token is taken out of its response.

#include <chrono>
#include <memory>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/protocol/handlers.hpp"

namespace quorvel::engine::auth::request {

class RequestAuthResolver final : public AuthResolver {
  public:
    // Over a handler set of its own, made only for the protocols it sends
    // token requests of (HTTP and gRPC): it shares no cookie jar, client
    // cache or descriptor pools with the user's requests, keeps the default
    // send options (no --timeout, no --insecure) and waits at most 30 s for
    // a connection (TLS handshake included), HTTP and gRPC alike.
    RequestAuthResolver();
    // The same, waiting at most `connect_timeout` for a connection.
    explicit RequestAuthResolver(std::chrono::milliseconds connect_timeout);
    // Over the given handlers, of which it uses those of the protocols that
    // carry token requests.
    explicit RequestAuthResolver(protocol::Handlers handlers);

    // One token request, no retry; the response's status is not looked at.
    // A send failure is the handler's own error; every other failure is
    // EngineError::Auth naming the provider. The outcome holds the one
    // token, expiring by the JWT's `exp` or after an hour.
    [[nodiscard]] std::expected<AuthOutcome, EngineError> resolve(
        const schema::AuthProvider& provider, const AuthContext& context) override;

  private:
    protocol::Handlers handlers_;
};

}  // namespace quorvel::engine::auth::request
