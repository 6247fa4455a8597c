#pragma once
// The protocol handlers of one Engine, made from one table (handlers.cpp):
// every protocol has a row saying which handler carries its requests, or
// that none does and what a send of it is told instead. A new protocol is
// one case there, which the compiler asks for. The authentication code makes
// a set of its own for the token requests of `request` providers.

#include <array>
#include <chrono>
#include <memory>
#include <string_view>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::protocol {

// What a set of handlers is made over; a handler left null is made new.
struct HandlerBase {
    // Carries HTTP and LangGraph requests, and GraphQL and MCP ones under
    // their own handlers, so all four share its cookie jar, client cache and
    // options: the Engine's global layer.
    std::shared_ptr<HttpHandler> http;
    std::shared_ptr<ConfigurableHandler> grpc;
    // How long a new handler's connects (TLS handshakes included) may take;
    // 0: as long as libcurl allows.
    std::chrono::milliseconds connect_timeout{0};
    // Only the protocols whose token requests the authentication code sends
    // (Handlers::carries_token_requests) get a handler; the rest have none.
    bool token_requests_only = false;
};

inline constexpr std::size_t kProtocolCount =
    schema::EnumTraits<schema::Protocol>::canonical.size();

class Handlers {
  public:
    // The handler that carries the protocol's requests; null when none does.
    ProtocolHandler* of(schema::Protocol protocol) const {
        return by_protocol_[static_cast<std::size_t>(protocol)].get();
    }
    // What a send of a protocol without a handler fails with (static text).
    static std::string_view missing(schema::Protocol protocol);
    // Whether the authentication code's own handlers send a `request`
    // provider's token request of this protocol.
    static bool carries_token_requests(schema::Protocol protocol);

    // The base HTTP handler (never null): the keeper of the global options and the jar,
    // whichever handler carries HTTP requests.
    const std::shared_ptr<HttpHandler>& http() const { return http_; }
    // The base gRPC handler (never null either), whose descriptor pools gateway transcoding
    // shares.
    const std::shared_ptr<ConfigurableHandler>& grpc() const { return grpc_; }

    // Installs the global options in the base handlers, gRPC first, then
    // HTTP. A send starting meanwhile may see the new gRPC options with the
    // old HTTP ones; each handler's own lock keeps its copy whole.
    void set_options(const SendOptions& options) const;

    // This set with the protocol's requests carried by `handler` instead;
    // null leaves the protocol without one. The base handlers stay.
    Handlers with(schema::Protocol protocol, std::shared_ptr<ProtocolHandler> handler) &&;

  private:
    Handlers() = default;
    friend Handlers make_handlers(HandlerBase base);
    std::shared_ptr<HttpHandler> http_;
    std::shared_ptr<ConfigurableHandler> grpc_;
    std::array<std::shared_ptr<ProtocolHandler>, kProtocolCount> by_protocol_;
};

// One handler a protocol, as the table says, over `base`.
Handlers make_handlers(HandlerBase base = {});

}  // namespace quorvel::engine::protocol
