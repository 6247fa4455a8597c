/*
 * Picks the reader for a gateway kind and passes its result, configuration or error, back
 * unchanged.
 */
#include "route/gateway_config.hpp"

namespace quorvel::engine::route {

std::expected<GatewayConfig, EngineError> parse_gateway_config(schema::RouteMatcherKind kind,
                                                               std::string_view text) {
    using enum schema::RouteMatcherKind;
    switch (kind) {
        case kong:
            return parse_kong(text);
        case nginx:
            return parse_nginx(text);
        case envoy:
            return parse_envoy(text);
    }
    // Reached only when kind holds a value outside the cases above, as a cast can produce.
    return std::unexpected(EngineError::route_matcher("unknown gateway kind"));
}

}  // namespace quorvel::engine::route
