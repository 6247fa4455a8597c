#include "route/gateway_config.hpp"

#include <array>

namespace quorvel::engine::route {
namespace {

using Reader = std::expected<GatewayConfig, EngineError> (*)(std::string_view);

// By RouteMatcherKind, in its declaration order.
constexpr std::array<Reader, 3> kReaders{parse_kong, parse_nginx, parse_envoy};
static_assert(schema::EnumTraits<schema::RouteMatcherKind>::canonical[0] == "kong" &&
              schema::EnumTraits<schema::RouteMatcherKind>::canonical[1] == "nginx" &&
              schema::EnumTraits<schema::RouteMatcherKind>::canonical[2] == "envoy");

}  // namespace

std::expected<GatewayConfig, EngineError> parse_gateway_config(schema::RouteMatcherKind kind,
                                                               std::string_view text) {
    return kReaders[static_cast<std::size_t>(kind)](text);
}

}  // namespace quorvel::engine::route
