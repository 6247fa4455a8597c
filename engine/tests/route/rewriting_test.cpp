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

schema::RouteMatcher rewrite_matcher(RouteMatcherKind kind, std::string config,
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
    const auto m = rewrite_matcher(RouteMatcherKind::kong, kKong, overrides);
    const struct {
        std::string url;
        std::optional<std::string> upstream;
        std::optional<std::string> gateway;
        std::string expected;
        bool applied;
    } cases[] = {
        // Overrides: template segments, slashes at either end not counting.
        {"http://core.internal/users/42", "core", "https://gw/", "https://gw/api/people/42", true},
        {"http://core.internal/users/42/", "core", "http://gw", "http://gw/api/people/42", true},
        {"http://core.internal/users/42/orders?x=1", "core", std::nullopt,
         "http://core.internal/users/42/orders?x=1", false},  // segment counts differ
        {"http://h/exact/{x}", "core", "http://gw", "http://gw/kept/{x}",
         true},  // exact: as written
        {"http://h/1/2/pair", "core", "http://gw", "http://gw/p/2/1/1", true},
        // An override of another upstream: skipped when the reference names
        // one, tried when it names none.
        {"http://h/orders/7", "core", std::nullopt, "http://h/orders/7", false},
        {"http://h/orders/7", std::nullopt, "http://gw", "http://gw/elsewhere/7", true},
        // Routes: the upstream prefix /core carried back onto /api.
        {"http://core.internal/core/users", "core", "  http://gw:8000//  ",
         "http://gw:8000/api/users", true},
        {"http://core.internal/core", "core", "http://gw", "http://gw/api", true},
        {"http://core.internal/core?", "core", "http://gw", "http://gw/api?", true},
        {"http://core.internal/corex", "core", std::nullopt, "http://core.internal/corex", false},
        // An empty upstream prefix matches every path of its upstream.
        {"http://any.internal/users", "any", "http://gw", "http://gw/everything/users", true},
        // Without a gateway URL (or with a blank one) the upstream is
        // reached directly, at its own path.
        {"http://core.internal/users/42?v=1", "core", std::nullopt,
         "http://core.internal/users/42?v=1", true},
        {"http://core.internal/core/users", "core", "   ", "http://core.internal/core/users", true},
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
    // one; an exact route wins over a prefix route that matches as much.
    const auto envoy = [](std::string routes) {
        return rewrite_matcher(RouteMatcherKind::envoy,
                               "virtual_hosts: [{routes: [" + routes + "]}]");
    };
    const auto via = [](const schema::RouteMatcher& m, std::string path) {
        return rewrite(http_request("http://u" + path), m, {"m", {}, "http://u"}).request.url;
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
    // An exact route takes its own path only.
    EXPECT_EQ(via(exact, "/svc"), "http://u/h");
    EXPECT_EQ(via(exact, "/svc/z"), "http://u/much/longer/path/z");
    // Taking as much of the path, a route that leaves it as it is wins.
    const auto identity = envoy(
        "{match: {path: /h}, route: {cluster: a, prefix_rewrite: /svc}},"
        "{match: {prefix: /svc}, route: {cluster: b}}");
    EXPECT_EQ(via(identity, "/svc"), "http://u/svc");
    const auto slash = envoy("{match: {prefix: /}, route: {cluster: a, prefix_rewrite: /}}");
    EXPECT_EQ(via(slash, "/users"), "http://u/users");
    // Regex routes and regex rewrites never match.
    const auto regex = envoy("{match: {safe_regex: {regex: \"^/a.*\"}}, route: {cluster: a}}");
    EXPECT_FALSE(rewrite(http_request("http://u/a"), regex, {"m", {}, {}}).applied);
}

TEST(Rewrite, TheLongestUpstreamPrefixWinsOverACatchAll) {
    // Routes whose empty upstream prefix takes every path (a stripped route
    // of a root service, a proxy_pass or a rewrite onto "/") lose to the
    // route whose upstream prefix takes more of the path, and among equal
    // ones to the route that leaves the path as it is.
    const auto kong = rewrite_matcher(RouteMatcherKind::kong, R"(
services:
  - name: root
    url: http://root.internal
    routes:
      - paths: [/a-much-longer-catch-all]
      - paths: [/users, /core]
        strip_path: false
  - name: deep
    url: http://deep.internal/core
    routes: [{paths: [/gw/core-api]}]
)");
    const auto nginx = rewrite_matcher(RouteMatcherKind::nginx, R"(
location /static-and-everything-else/ { proxy_pass http://app/; }
location /app/ { proxy_pass http://app; }
location /a/ { rewrite ^/a/(.*)$ /$1 break; proxy_pass http://app; }
)");
    const struct {
        const schema::RouteMatcher* matcher;
        std::string upstream_path, gateway_path;
    } cases[] = {
        {&kong, "/users/7", "/users/7"},
        {&kong, "/orders/7", "/a-much-longer-catch-all/orders/7"},
        // Both upstream prefixes take /core: the one mapping it to itself.
        {&kong, "/core/x", "/core/x"},
        {&nginx, "/app/list", "/app/list"},
        {&nginx, "/app", "/app/"},
        {&nginx, "/other", "/static-and-everything-else/other"},
    };
    for (const auto& c : cases) {
        const auto out =
            rewrite(http_request("http://u" + c.upstream_path), *c.matcher, {"m", {}, "http://gw"});
        EXPECT_EQ(out.request.url, "http://gw" + c.gateway_path) << c.upstream_path;
    }
}

TEST(Rewrite, GrpcServiceAndMethod) {
    schema::Request grpc;
    grpc.protocol = schema::Protocol::grpc;
    grpc.url = "grpc://svc:50051";
    grpc.grpc = schema::GrpcCall{{}, std::string("p.proto"), {}, "pkg.Greeter", "Hello", {}, {}};
    const auto m = rewrite_matcher(RouteMatcherKind::envoy, R"(virtual_hosts: [{routes: [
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
    out = rewrite(grpc, m, {"m", {}, std::string("grpc://gw:9000")});
    EXPECT_EQ(out.request.url, "grpc://gw:9000");
    EXPECT_EQ(out.request.grpc->service, "gw");
    EXPECT_EQ(out.request.grpc->method, "pkg.Renamed/Do/More");
    // Without a gateway the call goes to the service itself, as written.
    out = rewrite(grpc, m, {"m", {}, {}});
    EXPECT_TRUE(out.applied);
    EXPECT_EQ(out.request, grpc);

    // A new path of one segment leaves service and method alone.
    grpc.grpc->service = "one.Svc";
    grpc.grpc->method = "Only";
    out = rewrite(grpc, m, {"m", {}, std::string("grpc://gw:9000")});
    EXPECT_TRUE(out.applied);
    EXPECT_EQ(out.request.grpc->service, "one.Svc");
}

TEST(Rewrite, UnreadableConfigurationIgnoresOverrides) {
    const auto m = rewrite_matcher(RouteMatcherKind::kong, "plugins: []",
                                   {{"core", "/users/{id}", "/x/{id}"}});
    const auto out = rewrite(http_request("http://h/users/1"), m, {"m", {}, {}});
    EXPECT_FALSE(out.applied);
    EXPECT_EQ(out.request.url, "http://h/users/1");
    EXPECT_EQ(out.note, "route matcher failed: kong: no services/routes found in config");
}

TEST(GatewayTranscodes, FlagOrEnvoyFilter) {
    const std::string envoy_with_filter = R"(
virtual_hosts: [{routes: [{match: {prefix: /}, route: {cluster: c}}]}]
http_filters: [{name: envoy.filters.http.grpc_json_transcoder}])";
    auto m = rewrite_matcher(RouteMatcherKind::envoy, envoy_with_filter);
    EXPECT_TRUE(gateway_transcodes(m));
    m.transcodes = false;  // does not switch off the configuration's transcoder
    EXPECT_TRUE(gateway_transcodes(m));
    auto kong = rewrite_matcher(RouteMatcherKind::kong, kKong);
    EXPECT_FALSE(gateway_transcodes(kong));
    kong.transcodes = true;
    EXPECT_TRUE(gateway_transcodes(kong));
    EXPECT_FALSE(gateway_transcodes(rewrite_matcher(RouteMatcherKind::envoy, "")));
}

}  // namespace
}  // namespace quorvel::engine::route
