#pragma once
// The channel address of a gRPC request URL: grpcs:// becomes https://,
// grpc:// becomes http://, http:// and https:// stay, anything else gets
// http:// in front (the comparison is case-sensitive).

#include <expected>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"

namespace quorvel::engine::protocol::grpc {

struct GrpcTarget {
    std::string uri;   // always "http://..." or "https://..."
    std::string host;  // without IPv6 brackets; the TLS server name
    bool use_tls = false;
    friend bool operator==(const GrpcTarget&, const GrpcTarget&) = default;
};

// Errors (EngineError::Grpc): "no gRPC target specified", "invalid target: {}",
// "invalid target: missing host".
[[nodiscard]] std::expected<GrpcTarget, EngineError> grpc_target(std::string_view url);

}  // namespace quorvel::engine::protocol::grpc
