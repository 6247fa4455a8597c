#pragma once
// One gateway-neutral model of a Kong, Envoy or NGINX configuration: the
// routes the gateway exposes (its path, the upstream it forwards to and what
// it does to the path on the way), the upstream names, and whether it
// transcodes gRPC to JSON. Rewriting reads a route backwards: a request
// written against the upstream is carried onto the gateway path.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::route {

enum class RouteKind : std::uint8_t { Prefix, Exact, Regex };

// The gateway replaces the route's path by the upstream prefix and passes
// the rest of the path on.
struct PrefixRewrite {
    std::string upstream_prefix;
    friend bool operator==(const PrefixRewrite&, const PrefixRewrite&) = default;
};

// A regular-expression rewrite that does not reduce to prefixes.
struct RegexRewrite {
    std::string pattern;
    std::string replacement;
    friend bool operator==(const RegexRewrite&, const RegexRewrite&) = default;
};

using PathRewrite = std::variant<PrefixRewrite, RegexRewrite>;

struct Route {
    RouteKind kind = RouteKind::Prefix;
    std::string path;                  // gateway side; the pattern of a Regex route
    std::string upstream;              // Kong service, Envoy cluster, NGINX proxy_pass host
    std::vector<std::string> methods;  // as written; empty: any (Kong only)
    std::optional<std::string> upstream_url;
    std::optional<std::string> host;
    PathRewrite rewrite = PrefixRewrite{};
    friend bool operator==(const Route&, const Route&) = default;
};

struct GatewayConfig {
    std::vector<Route> routes;  // in the order the reader met them
    std::vector<std::string> upstreams;
    bool transcodes = false;  // only Envoy's gRPC-JSON transcoder filter sets it
    friend bool operator==(const GatewayConfig&, const GatewayConfig&) = default;
};

// The readers: pure functions of the configuration text. Errors are
// EngineError::RouteMatcher with the reader's message.
[[nodiscard]] std::expected<GatewayConfig, EngineError> parse_kong(std::string_view text);
[[nodiscard]] std::expected<GatewayConfig, EngineError> parse_envoy(std::string_view text);
[[nodiscard]] std::expected<GatewayConfig, EngineError> parse_nginx(std::string_view text);

// The reader of that gateway kind.
[[nodiscard]] std::expected<GatewayConfig, EngineError> parse_gateway_config(
    schema::RouteMatcherKind kind, std::string_view text);

}  // namespace quorvel::engine::route
