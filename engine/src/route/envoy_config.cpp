// Envoy configuration: the route tables of every virtual host found at any
// depth (listeners, filter chains, route configurations alike), the cluster
// names, and whether an HTTP filter chain holds the gRPC-JSON transcoder.

#include <algorithm>

#include "route/config_values.hpp"
#include "route/gateway_config.hpp"
#include "route/path_text.hpp"
#include "route/regex_to_prefix.hpp"

namespace quorvel::engine::route {
namespace {

using schema::YamlValue;

// Calls visit on every mapping of the tree, depth-first in document order,
// each mapping before what it holds.
template <typename Visit>
void for_each_mapping(const YamlValue& value, Visit& visit) {
    const YamlValue& node = value.untagged();
    if (node.is(YamlValue::Kind::sequence)) {
        for (const auto& item : node.items())
            for_each_mapping(item, visit);
    } else if (node.is(YamlValue::Kind::mapping)) {
        visit(node);
        for (const auto& entry : node.entries())
            for_each_mapping(entry.value, visit);
    }
}

void append_unique(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::optional<Route> read_route(const YamlValue& item, const std::optional<std::string>& host) {
    const YamlValue* match = member(&item, "match");
    const YamlValue* action = member(&item, "route");
    const std::string* cluster = text_member(action, "cluster");
    if (!match || !cluster) return std::nullopt;
    Route route;
    route.upstream = *cluster;
    route.host = host;

    if (const YamlValue* regex_rewrite = member(action, "regex_rewrite")) {
        const auto* pattern = text_member(member(regex_rewrite, "pattern"), "regex");
        const auto* substitution = text_member(regex_rewrite, "substitution");
        const std::string written = pattern ? *pattern : "";
        const std::string replacement = substitution ? *substitution : "";
        if (auto pair = regex_to_prefix(written, replacement)) {
            route.kind = RouteKind::Prefix;
            route.path = std::move(pair->gateway_prefix);
            route.rewrite = PrefixRewrite{std::move(pair->upstream_prefix)};
        } else {
            route.kind = RouteKind::Regex;
            route.path = written;
            route.rewrite = RegexRewrite{written, replacement};
        }
        return route;
    }

    std::string upstream_prefix;
    if (const auto* prefix = text_member(match, "prefix")) {
        route.kind = RouteKind::Prefix;
        route.path = upstream_prefix = trim_trailing_slashes(*prefix);
    } else if (const auto* path = text_member(match, "path")) {
        route.kind = RouteKind::Exact;
        route.path = upstream_prefix = *path;
    } else if (const auto* regex = text_member(member(match, "safe_regex"), "regex")) {
        if (auto pair = regex_to_prefix(*regex, "$1")) {
            route.kind = RouteKind::Prefix;
            route.path = upstream_prefix = std::move(pair->gateway_prefix);
        } else {
            route.kind = RouteKind::Regex;
            route.path = *regex;
        }
    } else {
        return std::nullopt;
    }
    if (const auto* prefix_rewrite = text_member(action, "prefix_rewrite"))
        upstream_prefix = trim_trailing_slashes(*prefix_rewrite);
    route.rewrite = PrefixRewrite{std::move(upstream_prefix)};
    return route;
}

std::vector<Route> envoy_routes(const YamlValue& root) {
    std::vector<Route> routes;
    auto visit = [&](const YamlValue& mapping) {
        const auto* hosts = sequence_member(&mapping, "virtual_hosts");
        if (!hosts) return;
        for (const auto& virtual_host : *hosts) {
            std::optional<std::string> host;
            const auto* domains = sequence_member(&virtual_host, "domains");
            if (domains && !domains->empty() &&
                domains->front().untagged().is(YamlValue::Kind::text) &&
                domains->front().untagged().str() != "*") {
                host = domains->front().untagged().str();
            }
            const auto* items = sequence_member(&virtual_host, "routes");
            if (!items) continue;
            for (const auto& item : *items) {
                if (auto route = read_route(item.untagged(), host))
                    routes.push_back(std::move(*route));
            }
        }
    };
    for_each_mapping(root, visit);
    return routes;
}

std::vector<std::string> envoy_clusters(const YamlValue& root, const std::vector<Route>& routes) {
    std::vector<std::string> names;
    auto visit = [&](const YamlValue& mapping) {
        const auto* clusters = sequence_member(&mapping, "clusters");
        if (!clusters) return;
        for (const auto& cluster : *clusters) {
            if (const auto* name = text_member(&cluster, "name")) append_unique(names, *name);
        }
    };
    for_each_mapping(root, visit);
    for (const auto& route : routes)
        append_unique(names, route.upstream);
    return names;
}

bool envoy_transcoder(const YamlValue& root) {
    bool found = false;
    auto visit = [&](const YamlValue& mapping) {
        const auto* filters = sequence_member(&mapping, "http_filters");
        if (found || !filters) return;
        for (const auto& filter : *filters) {
            const auto* name = text_member(&filter, "name");
            const auto* type = text_member(member(&filter, "typed_config"), "@type");
            if ((name && name->find("grpc_json_transcoder") != std::string::npos) ||
                (type && type->find("GrpcJsonTranscoder") != std::string::npos)) {
                found = true;
                return;
            }
        }
    };
    for_each_mapping(root, visit);
    return found;
}

}  // namespace

std::expected<GatewayConfig, EngineError> parse_envoy(std::string_view text) {
    auto tree = read_config_tree(text, "envoy");
    if (!tree) return std::unexpected(std::move(tree.error()));
    GatewayConfig config;
    config.routes = envoy_routes(*tree);
    if (config.routes.empty()) {
        return std::unexpected(
            EngineError::route_matcher("envoy: no virtual_hosts routes found in config"));
    }
    config.upstreams = envoy_clusters(*tree, config.routes);
    config.transcodes = envoy_transcoder(*tree);
    return config;
}

}  // namespace quorvel::engine::route
