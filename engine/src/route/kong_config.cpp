// Kong's declarative configuration: services with their nested routes, and
// top-level routes that name their service. A route strips its own path by
// default, so the upstream sees the service's base path followed by the
// rest of the request path.

#include <fmt/format.h>

#include <algorithm>

#include "route/config_values.hpp"
#include "route/gateway_config.hpp"
#include "route/path_text.hpp"

namespace quorvel::engine::route {
namespace {

using schema::YamlValue;

// The service's URL as written, else built from protocol, host, port and
// path; none without either.
std::optional<std::string> service_url(const YamlValue& service) {
    if (const auto* url = text_member(&service, "url")) return *url;
    const auto* host = text_member(&service, "host");
    if (!host) return std::nullopt;
    const auto* protocol = text_member(&service, "protocol");
    const auto* path = text_member(&service, "path");
    std::string port;
    // A port written as a text, or as a negative or fractional number, is left out.
    if (const auto* number = member(&service, "port");
        number && number->is(YamlValue::Kind::unsigned_integer)) {
        port = fmt::format(":{}", number->as_unsigned());
    }
    return fmt::format("{}://{}{}{}", protocol ? *protocol : "http", *host, port,
                       path ? *path : "");
}

std::string base_path(const std::optional<std::string>& url) {
    if (!url) return "";
    const std::string path = split_url(*url).path;
    return path == "/" ? "" : trim_trailing_slashes(path);
}

void read_route(const YamlValue& item, const std::string& upstream,
                const std::optional<std::string>& url, const std::string& base,
                std::vector<Route>& routes) {
    const YamlValue* strip_value = member(&item, "strip_path");
    const bool strip =
        strip_value && strip_value->is(YamlValue::Kind::boolean) ? strip_value->as_bool() : true;
    const auto methods = string_items(member(&item, "methods"));
    const auto hosts = string_items(member(&item, "hosts"));
    auto paths = string_items(member(&item, "paths"));
    if (paths.empty()) paths.emplace_back("/");
    for (const auto& written : paths) {
        Route route;
        route.kind = RouteKind::Prefix;
        route.path = trim_trailing_slashes(written);
        route.upstream = upstream;
        route.methods = methods;
        route.upstream_url = url;
        if (!hosts.empty()) route.host = hosts.front();
        route.rewrite = PrefixRewrite{strip ? base : join_path(base, route.path)};
        routes.push_back(std::move(route));
    }
}

}  // namespace

std::expected<GatewayConfig, EngineError> parse_kong(std::string_view text) {
    auto tree = read_config_tree(text, "kong");
    if (!tree) return std::unexpected(std::move(tree.error()));
    GatewayConfig config;
    if (const auto* services = sequence_member(&*tree, "services")) {
        for (const auto& service : *services) {
            const auto* name = text_member(&service, "name");
            if (!name) continue;
            config.upstreams.push_back(*name);
            const auto url = service_url(service);
            const std::string base = base_path(url);
            if (const auto* routes = sequence_member(&service, "routes")) {
                for (const auto& item : *routes)
                    read_route(item.untagged(), *name, url, base, config.routes);
            }
        }
    }
    if (const auto* routes = sequence_member(&*tree, "routes")) {
        for (const auto& item : *routes) {
            const std::string* name = text_member(member(&item, "service"), "name");
            if (!name) name = text_member(&item, "service");
            if (!name) continue;
            if (std::find(config.upstreams.begin(), config.upstreams.end(), *name) ==
                config.upstreams.end()) {
                config.upstreams.push_back(*name);
            }
            // A top-level route does not look up the URL of the service it names.
            read_route(item.untagged(), *name, std::nullopt, "", config.routes);
        }
    }
    if (config.routes.empty() && config.upstreams.empty()) {
        return std::unexpected(
            EngineError::route_matcher("kong: no services/routes found in config"));
    }
    return config;
}

}  // namespace quorvel::engine::route
