#pragma once
// Carrying a request written against an upstream service onto the gateway
// in front of it: the matcher's overrides first, then the best gateway
// route whose upstream prefix the request's path begins with; the new path
// goes onto the gateway URL (or becomes the gRPC service and method).

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/route_matcher.hpp"
#include "route/gateway_config.hpp"

namespace quorvel::engine::route {

struct RouteRewritten {
    schema::Request request;          // at most url and the gRPC service and method differ
    std::optional<std::string> note;  // why nothing was applied
    bool applied = false;
};

// The gateway path for an upstream path, when the route's upstream prefix
// covers it (an Exact route's, when it is the whole path); only Prefix and
// Exact routes with a prefix rewrite match.
std::optional<std::string> reverse_match(const Route& route, std::string_view upstream_path);

// Of the routes that match, the one whose upstream prefix takes the most of
// the path; among equals one that maps the path to itself, then an Exact
// route, then the longest gateway path, the later one on ties; with its
// new path.
struct ChosenRoute {
    const Route* route = nullptr;
    std::string path;
};
std::optional<ChosenRoute> best_route(std::span<const Route> routes,
                                      const std::optional<std::string>& upstream,
                                      std::string_view upstream_path);

// The request moved onto the reference's gateway URL and the new path;
// unchanged when the reference has no gateway URL (the upstream is reached
// directly, at its own path).
schema::Request rebuild_request(schema::Request request, const schema::RouteMatcherRef& reference,
                                std::string_view new_path);

// With the matcher's configuration already read (its reader's result).
RouteRewritten rewrite_with(const std::expected<GatewayConfig, EngineError>& config,
                            const schema::Request& request, const schema::RouteMatcher& matcher,
                            const schema::RouteMatcherRef& reference);

// Reads the matcher's configuration, then rewrites. Never fails: every
// problem ends in an unchanged copy with a note.
RouteRewritten rewrite(const schema::Request& request, const schema::RouteMatcher& matcher,
                       const schema::RouteMatcherRef& reference);

// The matcher's `transcodes` when true, else the configuration's own flag
// (false when it cannot be read).
bool gateway_transcodes(const schema::RouteMatcher& matcher,
                        const std::expected<GatewayConfig, EngineError>& config);
bool gateway_transcodes(const schema::RouteMatcher& matcher);

}  // namespace quorvel::engine::route
