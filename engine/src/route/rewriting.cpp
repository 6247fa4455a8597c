/*
 * Runs a gateway's routing backwards, from the path an upstream serves to the path the gateway
 * exposes for it. The upstream path is taken from the request, then the overrides are tried in
 * order and the first that fits wins; only when none does are the configured routes ranked against
 * each other. Either way the new path goes through rebuild_request, the one place where the
 * request is changed. An unreadable configuration or a path nothing matches gives the request back
 * as it was, with a note.
 */
#include "route/rewriting.hpp"

#include <fmt/format.h>

#include <map>
#include <tuple>
#include <vector>

#include "quorvel/engine/text/unicode_text.hpp"
#include "route/path_text.hpp"

namespace quorvel::engine::route {
namespace {

// A gRPC request is matched as "/service/method" and its URL is not looked at. For the others the
// query is left out, so it plays no part in matching.
std::string upstream_path_of(const schema::Request& request) {
    if (request.grpc) return fmt::format("/{}/{}", request.grpc->service, request.grpc->method);
    return split_url(request.url).path;
}

std::string_view strip_slashes(std::string_view text) {
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// Empty parts are kept, so "a//b" gives "a", "" and "b", and an empty path gives one empty part.
// The parts are views into the path's text.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return parts;
        path.remove_prefix(slash + 1);
    }
}

bool is_template_segment(std::string_view segment) {
    return !segment.empty() && segment.front() == '{' && segment.back() == '}';
}

std::string_view template_name(std::string_view segment) {
    while (!segment.empty() && (segment.front() == '{' || segment.front() == '}'))
        segment.remove_prefix(1);
    while (!segment.empty() && (segment.back() == '{' || segment.back() == '}'))
        segment.remove_suffix(1);
    return segment;
}

// The search goes on behind the inserted text, so a value that contains `from` is not replaced
// again. `from` must not be empty, since it would match at each position and the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The gateway path an override gives for the upstream path, if it matches.
std::optional<std::string> apply_override(const schema::RouteOverride& override,
                                          std::string_view upstream_path) {
    // An identical path skips the templates, so braces in `to` stay as written.
    if (override.from == upstream_path) return override.to;
    const auto from = segments(strip_slashes(override.from));
    const auto path = segments(strip_slashes(upstream_path));
    // A template stands for exactly one segment, so the counts must agree. From "/users/{id}" to
    // "/v2/u/{id}", the path "/users/7" captures id as 7 and becomes "/v2/u/7", while
    // "/users/7/posts" does not match.
    if (from.size() != path.size()) return std::nullopt;
    std::map<std::string, std::string, std::less<>> captured;  // byte order of the names
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (is_template_segment(from[i])) {
            // A name used twice keeps the value of its last segment.
            captured.insert_or_assign(std::string(template_name(from[i])), std::string(path[i]));
        } else if (from[i] != path[i]) {
            return std::nullopt;
        }
    }
    std::string to = override.to;
    // Doubled braces are literal ones in a fmt format, so the name "id" is looked for as "{id}".
    for (const auto& [name, value] : captured)
        replace_all(to, fmt::format("{{{}}}", name), value);
    return to;
}

// Only compared within best_route, where Regex routes have already been turned away by
// match_route.
int rank(RouteKind kind) {
    return kind == RouteKind::Exact ? 2 : 1;
}

// For a prefix route `covered` leaves out the prefix's trailing slashes, so "/api/" and "/api"
// both count 4.
struct RouteMatch {
    std::string path;     // on the gateway
    std::size_t covered;  // bytes of the upstream path its upstream prefix took
};

std::optional<RouteMatch> match_route(const Route& route, std::string_view upstream_path) {
    const auto* rewrite = std::get_if<PrefixRewrite>(&route.rewrite);
    if (route.kind == RouteKind::Regex || rewrite == nullptr) return std::nullopt;
    if (route.kind == RouteKind::Exact) {
        // The gateway forwards its one path as the upstream prefix, whole.
        if (upstream_path != rewrite->upstream_prefix) return std::nullopt;
        return RouteMatch{route.path, upstream_path.size()};
    }
    std::string_view prefix = rewrite->upstream_prefix;
    while (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    std::string_view rest = upstream_path;
    // A prefix of "/" or "" is empty by now and takes any path, with 0 bytes covered, so it loses
    // to any route with a longer matching prefix.
    if (!prefix.empty()) {
        if (!upstream_path.starts_with(prefix)) return std::nullopt;
        rest = upstream_path.substr(prefix.size());
        // Only whole segments count: the prefix "/api" takes "/api" and "/api/x", but "/apix"
        // leaves "x" and is refused.
        if (!rest.empty() && rest.front() != '/') return std::nullopt;
    }
    // A gateway path written with a trailing '/' is the one the gateway
    // serves; without it, the gateway would answer with a redirect.
    if (rest.empty() && route.path.ends_with('/')) return RouteMatch{route.path, prefix.size()};
    // With the gateway path "/gw/" and the prefix "/api", "/api/x" leaves "/x" and becomes
    // "/gw/x".
    return RouteMatch{join_path(route.path, rest), prefix.size()};
}

}  // namespace

std::optional<std::string> reverse_match(const Route& route, std::string_view upstream_path) {
    auto matched = match_route(route, upstream_path);
    if (!matched) return std::nullopt;
    return std::move(matched->path);
}

// The result points into `routes`, which must outlive it. Without an upstream the routes of all
// upstreams compete.
std::optional<ChosenRoute> best_route(std::span<const Route> routes,
                                      const std::optional<std::string>& upstream,
                                      std::string_view upstream_path) {
    // The route whose upstream prefix takes the most of the path is the one
    // the gateway forwards that path through; among those, one that leaves
    // the path as it is, then an exact route, then the longest gateway
    // path; the later one on ties.
    using Key = std::tuple<std::size_t, bool, int, std::size_t>;
    std::optional<ChosenRoute> chosen;
    Key chosen_key;
    for (const auto& route : routes) {
        if (upstream && route.upstream != *upstream) continue;
        auto matched = match_route(route, upstream_path);
        if (!matched) continue;
        // Tuples compare from the left, so a later field matters only when those before it are
        // equal. For "/api/users/7" the prefix "/api/users" covers 10 bytes and beats "/api" with
        // 4, whatever their gateway paths.
        const Key key{matched->covered, matched->path == upstream_path, rank(route.kind),
                      route.path.size()};
        if (!chosen || key >= chosen_key) {
            chosen = ChosenRoute{&route, std::move(matched->path)};
            chosen_key = key;
        }
    }
    return chosen;
}

schema::Request rebuild_request(schema::Request request, const schema::RouteMatcherRef& reference,
                                std::string_view new_path) {
    std::optional<std::string_view> gateway;
    if (reference.gateway_url) {
        // A gateway URL that is empty once trimmed counts as none.
        const std::string_view trimmed = text::trim(*reference.gateway_url);
        if (!trimmed.empty()) gateway = trimmed;
    }
    // Without a gateway the request reaches the upstream itself, which
    // serves its own path, not the one the gateway exposes for it.
    if (!gateway) return request;
    if (!request.grpc) {
        const SplitUrl url = split_url(request.url);
        std::string rebuilt = trim_trailing_slashes(*gateway);
        rebuilt.append(new_path);
        if (url.query) rebuilt.append("?").append(*url.query);
        request.url = std::move(rebuilt);
        return request;
    }
    // For gRPC the URL is the gateway alone; the path is carried by service and method.
    request.url = std::string(*gateway);
    std::string_view path = new_path;
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    // "/pkg.Svc/Get" is cut at its first inner slash into "pkg.Svc" and "Get". When there is no
    // such slash, or nothing behind it, the service and method stay as they were.
    if (const auto slash = path.find('/'); slash != std::string_view::npos) {
        const auto service = path.substr(0, slash);
        const auto method = path.substr(slash + 1);
        if (!service.empty() && !method.empty()) {
            request.grpc->service = std::string(service);
            request.grpc->method = std::string(method);
        }
    }
    return request;
}

RouteRewritten rewrite_with(const std::expected<GatewayConfig, EngineError>& config,
                            const schema::Request& request, const schema::RouteMatcher& matcher,
                            const schema::RouteMatcherRef& reference) {
    // Checked before the overrides, so a configuration that cannot be read stops those as well.
    if (!config) return {request, config.error().display(), false};
    const std::string upstream_path = upstream_path_of(request);
    for (const auto& override : matcher.overrides) {
        if (reference.upstream && override.upstream != *reference.upstream) continue;
        if (auto path = apply_override(override, upstream_path))
            return {rebuild_request(request, reference, *path), std::nullopt, true};
    }
    // An override that fits therefore wins over any route, however long its prefix. Both count as
    // applied even when the reference has no gateway URL and the request stays the same.
    if (auto chosen = best_route(config->routes, reference.upstream, upstream_path))
        return {rebuild_request(request, reference, chosen->path), std::nullopt, true};
    return {request, fmt::format("no gateway route matched '{}'", upstream_path), false};
}

RouteRewritten rewrite(const schema::Request& request, const schema::RouteMatcher& matcher,
                       const schema::RouteMatcherRef& reference) {
    return rewrite_with(parse_gateway_config(matcher.kind, matcher.config), request, matcher,
                        reference);
}

bool gateway_transcodes(const schema::RouteMatcher& matcher,
                        const std::expected<GatewayConfig, EngineError>& config) {
    // Only a true here settles the answer; a false still leaves it to the configuration.
    if (matcher.transcodes == true) return true;
    return config && config->transcodes;
}

bool gateway_transcodes(const schema::RouteMatcher& matcher) {
    // Asked before the call below, whose argument would otherwise be parsed for nothing.
    if (matcher.transcodes == true) return true;
    return gateway_transcodes(matcher, parse_gateway_config(matcher.kind, matcher.config));
}

}  // namespace quorvel::engine::route
