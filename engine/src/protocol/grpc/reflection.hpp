#pragma once
// Descriptor pools from a server's reflection service.

#include <map>
#include <optional>
#include <string>

#include "proto/descriptor_pool.hpp"
#include "protocol/grpc/call.hpp"
#include "protocol/grpc/grpc_target.hpp"

namespace quorvel::engine::protocol::grpc {

// Asks the target's reflection service (v1, then v1alpha) for the files of
// its services and their imports, and builds them into a pool. One channel,
// and so one connection, serves both versions. Each request travels on a
// stream of its own on that connection: libcurl 7.88 does not deliver the
// trailers a server sends while the upload of a longer stream is paused, so
// a server that ends such a stream with a status would hang the attempt.
[[nodiscard]] std::expected<proto::SharedPool, EngineError> reflect_pool(
    const GrpcTarget& target, const std::map<std::string, std::string>& headers,
    const SendContext& context, std::optional<Clock::time_point> deadline,
    std::chrono::milliseconds connect_timeout);

}  // namespace quorvel::engine::protocol::grpc
