// Kong's declarative configuration: services with their nested routes, and
// top-level routes that name their service. A route strips its own path by
// default, so the upstream sees the service's base path followed by the
// rest of the request path.

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "route/config_values.hpp"
#include "route/gateway_config.hpp"
#include "route/path_text.hpp"
#include "route/regex_to_prefix.hpp"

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

// How the configuration's format marks a path as a regular expression:
// from format 3 on a leading "~" does; before it, any character outside
// letters, digits and "._~/%-" did.
enum class RegexPaths : std::uint8_t { Tilde, Magic };

RegexPaths regex_paths(const YamlValue& root) {
    const YamlValue* version = member(&root, "_format_version");
    if (!version) return RegexPaths::Tilde;
    std::uint64_t major = 3;
    if (version->is(YamlValue::Kind::text)) {
        const std::string& written = version->str();
        major = 0;
        for (std::size_t i = 0; i < written.size() && written[i] >= '0' && written[i] <= '9'; ++i)
            major = major * 10 + static_cast<std::uint64_t>(written[i] - '0');
    } else if (version->is(YamlValue::Kind::unsigned_integer)) {
        major = version->as_unsigned();
    } else if (version->is(YamlValue::Kind::floating) && version->as_float() >= 0) {
        major = static_cast<std::uint64_t>(version->as_float());
    }
    return major < 3 ? RegexPaths::Magic : RegexPaths::Tilde;
}

// The regular expression a path stands for, or none for a plain prefix.
std::optional<std::string_view> path_regex(std::string_view path, RegexPaths marking) {
    switch (marking) {
        case RegexPaths::Tilde:
            if (!path.starts_with('~')) return std::nullopt;
            return path.substr(1);
        case RegexPaths::Magic: {
            const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '~' || c == '/' || c == '%' || c == '-';
            });
            if (plain) return std::nullopt;
            return path;
        }
    }
    return std::nullopt;
}

struct RouteContext {
    const std::string& upstream;
    const std::optional<std::string>& url;
    const std::string& base;
    RegexPaths marking;
};

// A regular-expression path is matched from the path's start. It becomes a
// prefix route for its literal part only when that part is all the
// upstream sees of it changed: with strip_path the whole match is cut off,
// which no prefix undoes, so such a route, like one whose regex has no
// literal prefix, matches nothing.
void set_regex_path(Route& route, std::string_view regex, bool strip, const std::string& base) {
    const auto pair = regex_to_prefix(regex, "$1");
    if (pair && !strip) {
        route.kind = RouteKind::Prefix;
        route.path = pair->gateway_prefix;
        route.rewrite = PrefixRewrite{join_path(base, route.path)};
    } else {
        route.kind = RouteKind::Regex;
        route.path = std::string(regex);
        route.rewrite = PrefixRewrite{base};
    }
}

void read_route(const YamlValue& item, const RouteContext& context, std::vector<Route>& routes) {
    const YamlValue* strip_value = member(&item, "strip_path");
    const bool strip =
        strip_value && strip_value->is(YamlValue::Kind::boolean) ? strip_value->as_bool() : true;
    const auto methods = string_items(member(&item, "methods"));
    const auto hosts = string_items(member(&item, "hosts"));
    auto paths = string_items(member(&item, "paths"));
    if (paths.empty()) paths.emplace_back("/");
    for (const auto& written : paths) {
        Route route;
        route.upstream = context.upstream;
        route.methods = methods;
        route.upstream_url = context.url;
        if (!hosts.empty()) route.host = hosts.front();
        if (const auto regex = path_regex(written, context.marking)) {
            set_regex_path(route, *regex, strip, context.base);
        } else {
            route.kind = RouteKind::Prefix;
            route.path = trim_trailing_slashes(written);
            route.rewrite =
                PrefixRewrite{strip ? context.base : join_path(context.base, route.path)};
        }
        routes.push_back(std::move(route));
    }
}

}  // namespace

std::expected<GatewayConfig, EngineError> parse_kong(std::string_view text) {
    auto tree = read_config_tree(text, "kong");
    if (!tree) return std::unexpected(std::move(tree.error()));
    GatewayConfig config;
    const RegexPaths marking = regex_paths(*tree);
    // The names met so far, so that each top-level route's check is one lookup.
    std::unordered_set<std::string_view> named;
    if (const auto* services = sequence_member(&*tree, "services")) {
        for (const auto& service : *services) {
            const auto* name = text_member(&service, "name");
            if (!name) continue;
            config.upstreams.push_back(*name);
            named.insert(*name);
            const auto url = service_url(service);
            const std::string base = base_path(url);
            if (const auto* routes = sequence_member(&service, "routes")) {
                for (const auto& item : *routes)
                    read_route(item.untagged(), {*name, url, base, marking}, config.routes);
            }
        }
    }
    if (const auto* routes = sequence_member(&*tree, "routes")) {
        const std::optional<std::string> no_url;
        const std::string no_base;
        for (const auto& item : *routes) {
            const std::string* name = text_member(member(&item, "service"), "name");
            if (!name) name = text_member(&item, "service");
            if (!name) continue;
            if (named.insert(*name).second) config.upstreams.push_back(*name);
            // A top-level route does not look up the URL of the service it names.
            read_route(item.untagged(), {*name, no_url, no_base, marking}, config.routes);
        }
    }
    if (config.routes.empty() && config.upstreams.empty()) {
        return std::unexpected(
            EngineError::route_matcher("kong: no services/routes found in config"));
    }
    return config;
}

}  // namespace quorvel::engine::route
