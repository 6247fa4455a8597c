#pragma once
// Auth providers of kind `request`: the provider's own saved request is sent
// once, through handlers that belong to the authentication code alone, and
// the token is taken out of its response.

#include <chrono>
#include <memory>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/core/protocol_handler.hpp"

namespace quorvel::engine::auth::request {

class RequestAuthResolver final : public AuthResolver {
  public:
    // Over new HTTP and gRPC handlers of its own: they share no cookie jar,
    // client cache or descriptor pools with the user's requests, keep the
    // default send options (no --timeout, no --insecure) and wait at most
    // 30 s for a connection (TLS handshake included), HTTP and gRPC alike.
    RequestAuthResolver();
    // The same, waiting at most `connect_timeout` for a connection.
    explicit RequestAuthResolver(std::chrono::milliseconds connect_timeout);
    // Over the given handlers.
    RequestAuthResolver(std::shared_ptr<ProtocolHandler> http,
                        std::shared_ptr<ProtocolHandler> grpc);

    // One token request, no retry; the response's status is not looked at.
    // A send failure is the handler's own error; every other failure is
    // EngineError::Auth naming the provider. The outcome holds the one
    // token, expiring by the JWT's `exp` or after an hour.
    [[nodiscard]] std::expected<AuthOutcome, EngineError> resolve(
        const schema::AuthProvider& provider, const AuthContext& context) override;

  private:
    std::shared_ptr<ProtocolHandler> http_;
    std::shared_ptr<ProtocolHandler> grpc_;
};

}  // namespace quorvel::engine::auth::request
