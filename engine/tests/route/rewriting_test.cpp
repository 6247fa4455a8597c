#include "route/rewriting.hpp"

#include <gtest/gtest.h>

namespace quorvel::engine::route {
namespace {

using schema::RouteMatcherKind;

schema::Request http_request(std::string url) {
    schema::Request r;
    r.name = "r";
    r.url = std::move(url);
    return r;
}

schema::RouteMatcher matcher(RouteMatcherKind kind, std::string config,
                             std::vector<schema::RouteOverride> overrides = {}) {
    return {"m", kind, std::move(config), std::move(overrides), std::nullopt};
}

constexpr const char* kKong = R"(
services:
  - name: core
    url: http://core.internal:8080/core/
    routes: [{paths: [/api]}]
  - name: any
    url: http://any.internal
    routes: [{paths: [/everything]}]
)";

TEST(Rewrite, OverridesThenRoutes) {
    const std::vector<schema::RouteOverride> overrides{
        {"core", "/users/{id}", "/api/people/{id}"},
        {"other", "/orders/{id}", "/elsewhere/{id}"},
        {"core", "/exact/{x}", "/kept/{x}"},
        {"core", "/{a}/{b}/pair", "/p/{b}/{a}/{a}"},
    };
    const auto m = matcher(RouteMatcherKind::kong, kKong, overrides);
    const struct {
        std::string url;
        std::optional<std::string> upstream;
        std::optional<std::string> gateway;
        std::string expected;
        bool applied;
    } cases[] = {
        // Overrides: template segments, slashes at either end not counting.
        {"http://core.internal/users/42", "core", "https://gw/", "https://gw/api/people/42", true},
        {"http://core.internal/users/42/", "core", std::nullopt,
         "http://core.internal/api/people/42", true},
        {"http://core.internal/users/42/orders?x=1", "core", std::nullopt,
         "http://core.internal/users/42/orders?x=1", false},  // segment counts differ
        {"http://h/exact/{x}", "core", std::nullopt, "http://h/kept/{x}",
         true},  // exact: as written
        {"http://h/1/2/pair", "core", std::nullopt, "http://h/p/2/1/1", true},
        // An override of another upstream: skipped when the reference names
        // one, tried when it names none.
        {"http://h/orders/7", "core", std::nullopt, "http://h/orders/7", false},
        {"http://h/orders/7", std::nullopt, std::nullopt, "http://h/elsewhere/7", true},
        // Routes: the upstream prefix /core carried back onto /api.
        {"http://core.internal/core/users", "core", "  http://gw:8000//  ",
         "http://gw:8000/api/users", true},
        {"http://core.internal/core", "core", std::nullopt, "http://core.internal/api", true},
        {"http://core.internal/core?", "core", std::nullopt, "http://core.internal/api?", true},
        {"http://core.internal/corex", "core", std::nullopt, "http://core.internal/corex", false},
        // An empty upstream prefix matches every path of its upstream.
        {"http://any.internal/users", "any", "   ", "http://any.internal/everything/users", true},
    };
    for (const auto& c : cases) {
        const schema::RouteMatcherRef reference{"m", c.upstream, c.gateway};
        const auto out = rewrite(http_request(c.url), m, reference);
        EXPECT_EQ(out.request.url, c.expected) << c.url;
        EXPECT_EQ(out.applied, c.applied) << c.url;
        EXPECT_EQ(out.note.has_value(), !c.applied) << c.url;
    }
    const auto missed = rewrite(http_request("http://core.internal/corex?q"), m, {"m", "core", {}});
    EXPECT_EQ(missed.note, "no gateway route matched '/corex'");
}

TEST(Rewrite, RankingOfRoutes) {
    // Longer gateway paths win whatever the order; equal keys: the later
    // one; an exact route wins over any prefix route.
    const auto envoy = [](std::string routes) {
        return matcher(RouteMatcherKind::envoy, "virtual_hosts: [{routes: [" + routes + "]}]");
    };
    const auto via = [](const schema::RouteMatcher& m, std::string path) {
        return rewrite(http_request("http://u" + path), m, {"m", {}, {}}).request.url;
    };
    const auto longer_last = envoy(
        "{match: {prefix: /api}, route: {cluster: a, prefix_rewrite: /svc}},"
        "{match: {prefix: /api/v}, route: {cluster: b, prefix_rewrite: /svc}}");
    const auto longer_first = envoy(
        "{match: {prefix: /api/v}, route: {cluster: b, prefix_rewrite: /svc}},"
        "{match: {prefix: /api}, route: {cluster: a, prefix_rewrite: /svc}}");
    EXPECT_EQ(via(longer_last, "/svc/x"), "http://u/api/v/x");
    EXPECT_EQ(via(longer_first, "/svc/x"), "http://u/api/v/x");
    const auto ties = envoy(
        "{match: {prefix: /one}, route: {cluster: a, prefix_rewrite: /svc}},"
        "{match: {prefix: /two}, route: {cluster: b, prefix_rewrite: /svc}}");
    EXPECT_EQ(via(ties, "/svc"), "http://u/two");
    const auto exact = envoy(
        "{match: {path: /h}, route: {cluster: a, prefix_rewrite: /svc}},"
        "{match: {prefix: /much/longer/path}, route: {cluster: b, prefix_rewrite: /svc}}");
    EXPECT_EQ(via(exact, "/svc/z"), "http://u/h/z");
    const auto slash = envoy("{match: {prefix: /}, route: {cluster: a, prefix_rewrite: /}}");
    EXPECT_EQ(via(slash, "/users"), "http://u/users");
    // Regex routes and regex rewrites never match.
    const auto regex = envoy("{match: {safe_regex: {regex: \"^/a.*\"}}, route: {cluster: a}}");
    EXPECT_FALSE(rewrite(http_request("http://u/a"), regex, {"m", {}, {}}).applied);
}

TEST(Rewrite, GrpcServiceAndMethod) {
    schema::Request grpc;
    grpc.protocol = schema::Protocol::grpc;
    grpc.url = "grpc://svc:50051";
    grpc.grpc = schema::GrpcCall{{}, std::string("p.proto"), {}, "pkg.Greeter", "Hello", {}, {}};
    const auto m = matcher(RouteMatcherKind::envoy, R"(virtual_hosts: [{routes: [
        {match: {prefix: /pkg.Greeter}, route: {cluster: g}},
        {match: {prefix: /gw/pkg.Renamed}, route: {cluster: g, prefix_rewrite: /old.Svc}},
        {match: {prefix: /single}, route: {cluster: g, prefix_rewrite: /one.Svc/Only}}]}])");
    auto out = rewrite(grpc, m, {"m", {}, std::string(" grpc://gw:9000/ ")});
    ASSERT_TRUE(out.applied);
    EXPECT_EQ(out.request.url, "grpc://gw:9000/");
    EXPECT_EQ(out.request.grpc->service, "pkg.Greeter");
    EXPECT_EQ(out.request.grpc->method, "Hello");

    grpc.grpc->service = "old.Svc";
    grpc.grpc->method = "Do/More";
    out = rewrite(grpc, m, {"m", {}, {}});
    EXPECT_EQ(out.request.url, "grpc://svc:50051");
    EXPECT_EQ(out.request.grpc->service, "gw");
    EXPECT_EQ(out.request.grpc->method, "pkg.Renamed/Do/More");

    // A new path of one segment leaves service and method alone.
    grpc.grpc->service = "one.Svc";
    grpc.grpc->method = "Only";
    out = rewrite(grpc, m, {"m", {}, {}});
    EXPECT_TRUE(out.applied);
    EXPECT_EQ(out.request.grpc->service, "one.Svc");
}

TEST(Rewrite, UnreadableConfigurationIgnoresOverrides) {
    const auto m =
        matcher(RouteMatcherKind::kong, "plugins: []", {{"core", "/users/{id}", "/x/{id}"}});
    const auto out = rewrite(http_request("http://h/users/1"), m, {"m", {}, {}});
    EXPECT_FALSE(out.applied);
    EXPECT_EQ(out.request.url, "http://h/users/1");
    EXPECT_EQ(out.note, "route matcher failed: kong: no services/routes found in config");
}

TEST(GatewayTranscodes, FlagOrEnvoyFilter) {
    const std::string envoy_with_filter = R"(
virtual_hosts: [{routes: [{match: {prefix: /}, route: {cluster: c}}]}]
http_filters: [{name: envoy.filters.http.grpc_json_transcoder}])";
    auto m = matcher(RouteMatcherKind::envoy, envoy_with_filter);
    EXPECT_TRUE(gateway_transcodes(m));
    m.transcodes = false;  // does not switch off the configuration's transcoder
    EXPECT_TRUE(gateway_transcodes(m));
    auto kong = matcher(RouteMatcherKind::kong, kKong);
    EXPECT_FALSE(gateway_transcodes(kong));
    kong.transcodes = true;
    EXPECT_TRUE(gateway_transcodes(kong));
    EXPECT_FALSE(gateway_transcodes(matcher(RouteMatcherKind::envoy, "")));
}

}  // namespace
}  // namespace quorvel::engine::route
