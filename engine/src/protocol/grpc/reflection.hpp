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
// its services and their imports, and builds them into a pool. Each
// request travels on a stream of its own: libcurl's HTTP/2 uploads cannot
// be paused and resumed reliably, so one long stream would stall.
std::expected<proto::SharedPool, EngineError> reflect_pool(
    const GrpcTarget& target, const std::map<std::string, std::string>& headers,
    const SendContext& context, std::optional<Clock::time_point> deadline);

}  // namespace quorvel::engine::protocol::grpc
