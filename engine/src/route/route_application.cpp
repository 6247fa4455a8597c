/*
 * Sends a request through the route matcher it names, with the gateway URL's variables filled in
 * first because the later steps read it. A gRPC request may be transcoded before it is rewritten;
 * if no route takes the transcoded form, it is moved onto the gateway with its path kept. A
 * request that names no matcher, or one not in the list, comes back unchanged.
 */
#include "quorvel/engine/route/route_application.hpp"

#include <fmt/format.h>

#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::route {

schema::Request rebase_on_gateway(schema::Request request, std::string_view gateway_url) {
    std::string_view path;
    const std::string_view url = request.url;
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        if (const auto slash = url.find('/', scheme + 3); slash != std::string_view::npos) {
            path = url.substr(slash);
        }
    }
    while (!gateway_url.empty() && gateway_url.back() == '/')
        gateway_url.remove_suffix(1);
    // `path` is a view into request.url, so the new text is built apart before it replaces the
    // old.
    std::string rebased(gateway_url);
    rebased.append(path);
    request.url = std::move(rebased);
    return request;
}

schema::Request apply_route_matcher(schema::Request request,
                                    std::span<const schema::RouteMatcher> matchers,
                                    const schema::Environment& variables, GatewayRoutes& routes,
                                    const std::filesystem::path* root) {
    if (!request.route_matcher) return request;
    const schema::RouteMatcher* matcher = nullptr;
    for (const auto& candidate : matchers) {
        if (candidate.name == request.route_matcher->matcher) {
            matcher = &candidate;
            break;
        }
    }
    if (!matcher) return request;

    // Filled in on a copy, so the request's own reference keeps its text.
    schema::RouteMatcherRef reference = *request.route_matcher;
    if (reference.gateway_url) {
        // No strict check here; a failing utility value leaves the text as written.
        if (auto filled = substitute(*reference.gateway_url, variables.variables)) {
            reference.gateway_url = std::move(*filled);
        }
    }

    if (request.protocol == schema::Protocol::grpc && request.grpc && request.grpc->proto_path &&
        routes.transcodes(*matcher)) {
        if (auto transcoded = routes.transcode(request, root)) {
            auto rewritten = routes.rewrite(*transcoded, *matcher, reference);
            if (rewritten.matched) return std::move(rewritten.request);
            if (reference.gateway_url) {
                const std::string_view gateway = text::trim(*reference.gateway_url);
                if (!gateway.empty()) return rebase_on_gateway(std::move(*transcoded), gateway);
            }
        }
    }
    // Also reached when transcoding gives nothing, or when its result matched no route and there
    // is no gateway URL; the request is then rewritten in its original form.
    return std::move(routes.rewrite(request, *matcher, reference).request);
}

}  // namespace quorvel::engine::route
