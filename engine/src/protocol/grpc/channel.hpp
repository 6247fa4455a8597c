#pragma once
// One gRPC channel: a libcurl handle set up for one target, over HTTP/2 with
// prior knowledge (plain) or TLS with ALPN h2. Verified TLS trusts the
// built-in roots (with the platform store on request) and an extra CA
// bundle, and may present a client certificate; the insecure mode accepts
// any server certificate but still checks the handshake signature. A proxy
// that applies to the target refuses the call: gRPC always goes direct.
// Each channel makes one connection, with its first stream, and closes it
// when dropped; its later streams travel on that connection (a long run of
// them on a few, see kStreamsPerConnection).

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "protocol/grpc/grpc_target.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"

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

    // Whether a stream has made the channel's connection: the streams after
    // it travel on that connection, until it has carried its share of
    // streams and the next one makes a new one.
    bool connected() const { return connected_; }
    // Whether the next stream is the last its connection carries.
    bool last_stream_of_connection() const { return streams_ + 1 >= kStreamsPerConnection; }
    // A stream reached the server on the channel's connection (or made it).
    void count_stream();

    // This libcurl resets every stream it has finished; HTTP/2 servers that
    // guard against rapid resets end a connection that has seen about a
    // thousand of them in a few seconds, racing the stream sent next, and
    // many end a connection after a thousand requests anyway. A channel
    // therefore moves to a new connection after this many streams.
    static constexpr std::size_t kStreamsPerConnection = 500;

    // Connects (TCP, and TLS for https) without sending anything, within
    // the deadline when there is one, and checks that a TLS server agreed
    // to HTTP/2: "connect failed: {}" or "service not ready: {}".
    [[nodiscard]] std::expected<void, EngineError> connect_only(
        std::optional<std::chrono::steady_clock::time_point> deadline) const;

    // "connect failed: {}" for a transfer that made no connection, with
    // libcurl's reason. The insecure mode names a target whose name gave
    // no address to connect to as such.
    EngineError connect_failed(CURLcode rc, std::string_view reason) const;

  private:
    void mark_disconnected() {
        connected_ = false;
        streams_ = 0;
    }

    GrpcTarget target_;
    std::unique_ptr<http::ClientState> tls_;
    CURL* handle_ = nullptr;
    bool connected_ = false;
    std::size_t streams_ = 0;  // on the current connection
};

// Errors: the proxy refusal (Transport), the client-certificate texts
// (Transport), "cannot read CA bundle {}: {}" (Transport), "invalid TLS
// config: {}" (Grpc), the insecure-with-client-certificate refusal
// (Transport), "invalid TLS server name {}: {}" (Grpc, insecure mode). A
// connect time-out above zero bounds the TCP connect and the TLS handshake;
// zero leaves libcurl's own.
[[nodiscard]] std::expected<Channel, EngineError> open_channel(
    const GrpcTarget& target, const SendContext& context,
    std::chrono::milliseconds connect_timeout);

// The libcurl time-out that ends a transfer at the deadline: at least 1 ms
// once it has passed, 0 (none) without a deadline.
long time_left_ms(std::optional<std::chrono::steady_clock::time_point> deadline);

// "connect failed: {}" with the reason.
EngineError connect_failed(std::string_view reason);

// Whether the TLS session of the transfer agreed on h2 in ALPN.
bool agreed_on_h2(CURL* handle);

// "service not ready: {}" for a server that does not speak HTTP/2.
EngineError not_ready_without_http2();

// Why the host cannot be the TLS server name of the insecure mode (a DNS
// name or an IP address), or nothing when it can.
std::optional<std::string> server_name_problem(std::string_view host);

}  // namespace quorvel::engine::protocol::grpc
