#pragma once
// One gRPC channel: a libcurl handle set up for one target, over HTTP/2 with
// prior knowledge (plain) or TLS with ALPN h2. Verified TLS trusts the
// built-in roots (with the platform store on request) and an extra CA
// bundle, and may present a client certificate; the insecure mode accepts
// any server certificate but still checks the handshake signature. A proxy
// that applies to the target refuses the call: gRPC always goes direct.
// Each channel makes its own connection and closes it when dropped.

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "protocol/grpc/grpc_target.hpp"
#include "quorvel/engine/core/engine_error.hpp"
#include "quorvel/engine/core/protocol_handler.hpp"

namespace quorvel::engine::protocol::http {
struct ClientState;
}

namespace quorvel::engine::protocol::grpc {

class Channel {
  public:
    Channel(GrpcTarget target, std::unique_ptr<http::ClientState> tls, CURL* handle);
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&&) = delete;
    ~Channel();

    const GrpcTarget& target() const { return target_; }
    CURL* handle() const { return handle_; }

    // Connects (TCP, and TLS for https) without sending anything, within
    // the deadline when there is one; the error is "connect failed: {}".
    std::expected<void, EngineError> connect_only(
        std::optional<std::chrono::steady_clock::time_point> deadline) const;

  private:
    GrpcTarget target_;
    std::unique_ptr<http::ClientState> tls_;
    CURL* handle_ = nullptr;
};

// Errors: the proxy refusal (Transport), the client-certificate texts
// (Transport), "cannot read CA bundle {}: {}" (Transport), "invalid TLS
// config: {}" (Grpc), the insecure-with-client-certificate refusal
// (Transport). A connect time-out above zero bounds the TCP connect and
// the TLS handshake; zero leaves libcurl's own.
std::expected<Channel, EngineError> open_channel(const GrpcTarget& target,
                                                 const SendContext& context,
                                                 std::chrono::milliseconds connect_timeout);

// The libcurl time-out that ends a transfer at the deadline: at least 1 ms
// once it has passed, 0 (none) without a deadline.
long time_left_ms(std::optional<std::chrono::steady_clock::time_point> deadline);

// "connect failed: {}" with libcurl's text.
EngineError connect_failed(std::string_view reason);

// True when the transfer got as far as a connection (and for TLS a finished
// handshake): a failure after that belongs to the call, not the channel.
bool reached_server(CURL* handle, bool use_tls);

}  // namespace quorvel::engine::protocol::grpc
