// NGINX: every `location` with a path that passes requests on with
// `proxy_pass`. The target's URI part (or a `rewrite` that reduces to
// prefixes) says what the upstream sees in place of the location path.

#include <algorithm>

#include "route/gateway_config.hpp"
#include "route/nginx_lexer.hpp"
#include "route/path_text.hpp"
#include "route/regex_to_prefix.hpp"

namespace quorvel::engine::route {
namespace {

const NginxDirective* first_directive(const NginxBlock& block, std::string_view name) {
    for (const auto& directive : block.directives) {
        if (directive.front() == name) return &directive;
    }
    return nullptr;
}

// Host and port as written: the target's origin after its "://".
std::string target_host(std::string_view target) {
    std::string origin = split_url(target).origin;
    if (const auto scheme = origin.find("://"); scheme != std::string::npos)
        origin.erase(0, scheme + 3);
    return origin;
}

std::optional<std::string> target_uri(std::string_view target) {
    const auto scheme = target.find("://");
    const auto slash = target.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(target.substr(slash));
}

std::optional<Route> location_route(const NginxBlock& block) {
    const auto& header = block.header;
    if (header.size() < 2 || header.front() != "location") return std::nullopt;
    // Modifiers (=, ~, ~*, ^~) are passed over; a regular-expression
    // pattern that does not begin with '/' gives no route.
    const auto path = std::find_if(header.begin() + 1, header.end(),
                                   [](const std::string& word) { return word.starts_with('/'); });
    if (path == header.end()) return std::nullopt;
    const NginxDirective* proxy = first_directive(block, "proxy_pass");
    if (!proxy || proxy->size() < 2) return std::nullopt;
    const std::string& target = (*proxy)[1];

    Route route;
    route.kind = RouteKind::Prefix;
    // A location written with a trailing '/' keeps it: NGINX answers the
    // path without it with a redirect.
    route.path = *path;
    route.upstream = target_host(target);
    route.upstream_url = target;
    const NginxDirective* rewrite = first_directive(block, "rewrite");
    if (rewrite && rewrite->size() >= 3) {
        // The gateway path is where the regex rewrites within the location.
        auto pair = rewrite_to_prefix((*rewrite)[1], (*rewrite)[2]);
        if (pair) pair = within_match(route.path, *pair);
        if (pair) {
            route.path = std::move(pair->gateway_prefix);
            route.rewrite = PrefixRewrite{std::move(pair->upstream_prefix)};
        } else {
            route.rewrite = RegexRewrite{(*rewrite)[1], (*rewrite)[2]};
        }
    } else if (auto uri = target_uri(target)) {
        route.rewrite = PrefixRewrite{trim_trailing_slashes(*uri)};
    } else {
        // Without a URI part the request path is passed on unchanged.
        route.rewrite = PrefixRewrite{route.path};
    }
    return route;
}

}  // namespace

std::expected<GatewayConfig, EngineError> parse_nginx(std::string_view text) {
    GatewayConfig config;
    for (const auto& block : nginx_blocks(text)) {
        if (auto route = location_route(block)) config.routes.push_back(std::move(*route));
    }
    if (config.routes.empty()) {
        return std::unexpected(
            EngineError::route_matcher("nginx: no proxy_pass locations found in config"));
    }
    for (const auto& route : config.routes)
        config.upstreams.push_back(route.upstream);
    std::sort(config.upstreams.begin(), config.upstreams.end());
    config.upstreams.erase(std::unique(config.upstreams.begin(), config.upstreams.end()),
                           config.upstreams.end());
    return config;
}

}  // namespace quorvel::engine::route
