#pragma once
// The gRPC handler: one unary call per send, its request and reply messages
// built at run time from the method's descriptors. Descriptor pools come
// from a `.proto` file, a descriptor set or the server's reflection service
// and are cached for the handler's life; every call opens its own channel.
// A non-OK status is a 500 response naming the status, not an error.

#include <expected>
#include <filesystem>
#include <shared_mutex>
#include <string>

#include "proto/descriptor_pool.hpp"
#include "proto/pool_cache.hpp"
#include "protocol/grpc/call.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"

namespace quorvel::engine::protocol::grpc {

class GrpcProtocol : public ConfigurableHandler {
  public:
    // Connections take as long as libcurl allows them.
    GrpcProtocol() = default;
    // Every channel (calls and reflection alike) gives up on a connect and
    // TLS handshake that take longer than `connect_timeout`.
    explicit GrpcProtocol(std::chrono::milliseconds connect_timeout);

    void set_options(SendOptions options) override;
    SendOptions options() const override;

    // With the handler's own options as the only layer under the request's
    // settings, and no secrets.
    SendResult send(const schema::Request& request) override;
    SendResult send_with(const schema::Request& request, const SendContext& context) override;

    // The request's settings over this handler's options alone.
    EffectiveSettings unlayered(const schema::Request& request) const;

    // The pool of a `.proto` file, compiled once per path as written. A
    // relative path is opened against `root` when given, so the send road
    // and route transcoding share one pool per file whatever the current
    // folder.
    [[nodiscard]] std::expected<proto::SharedPool, EngineError> pool_for(
        const std::string& path, const std::filesystem::path* root = nullptr);

    // The pool the call record names: a `.proto` file, a descriptor set or
    // the server's reflection. A relative path is opened against the
    // workspace root when the context has one; the cache key keeps the path
    // as written.
    [[nodiscard]] std::expected<proto::SharedPool, EngineError> resolve_pool(
        const schema::Request& request, const SendContext& context,
        std::optional<Clock::time_point> deadline);

  private:
    std::chrono::milliseconds connect_timeout_{0};  // 0: libcurl's own
    mutable std::shared_mutex options_mutex_;
    SendOptions options_;
    proto::PoolCache pools_;
};

}  // namespace quorvel::engine::protocol::grpc
