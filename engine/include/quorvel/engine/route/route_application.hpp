#pragma once
// Applying a request's gateway route matcher: finding the matcher, filling
// the gateway URL's placeholders, transcoding a gRPC request to its HTTP
// form when the matcher asks for it, and the fallbacks when no route
// matches. Parsing gateway configurations, matching routes and transcoding
// sit behind GatewayRoutes.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/records/collection.hpp"
#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/route_matcher.hpp"

namespace quorvel::engine::route {

// A rewrite's result: the request as rewritten (unchanged when no route
// matched) and whether a gateway route matched.
struct RouteRewrite {
    schema::Request request;
    bool matched = false;
};

class GatewayRoutes {
  public:
    virtual ~GatewayRoutes() = default;
    // The matcher's `transcodes` when set true, else what its configuration says.
    virtual bool transcodes(const schema::RouteMatcher& matcher) = 0;
    // The HTTP/JSON form of a gRPC request (descriptor pool for its
    // protoPath, a relative one opened against the workspace root when there
    // is one, then transcoding, its query written into the URL with spaces
    // as "%20"); none when either step fails.
    virtual std::optional<schema::Request> transcode(const schema::Request& request,
                                                     const std::filesystem::path* root) = 0;
    // The request rewritten the way the matcher's gateway would route it. A
    // configuration that cannot be parsed counts as no match.
    virtual RouteRewrite rewrite(const schema::Request& request,
                                 const schema::RouteMatcher& matcher,
                                 const schema::RouteMatcherRef& reference) = 0;
};

// The URL becomes the gateway URL (trailing "/" removed) followed by the
// path part of the request URL: everything from the first "/" after "://"
// (query included), or nothing.
schema::Request rebase_on_gateway(schema::Request request, std::string_view gateway_url);

// The request as its route matcher sends it. A request without a matcher,
// or naming one the run does not know, goes out unchanged.
[[nodiscard]] schema::Request apply_route_matcher(schema::Request request,
                                                  std::span<const schema::RouteMatcher> matchers,
                                                  const schema::Environment& variables,
                                                  GatewayRoutes& routes,
                                                  const std::filesystem::path* root = nullptr);

}  // namespace quorvel::engine::route
