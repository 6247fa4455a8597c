/*
 * Exercises the gateway router through its public calls, with the warning list as the state that
 * links them. Rewriting, transcoding and asking whether a matcher transcodes can each meet a
 * problem; the router reports it in the returned value and keeps a line that take_warnings hands
 * over and clears. The first test feeds it configurations it cannot read and then one it can. The
 * second turns a gRPC call into an HTTP request using a proto file written to a temporary
 * workspace.
 */
#include "quorvel/engine/route/gateway_router.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "quorvel/engine/protocol/handlers.hpp"

namespace quorvel::engine::route {
namespace {

namespace fs = std::filesystem;

// Leaves the overrides empty and the transcodes flag unset, so the outcome depends on the
// configuration text alone.
schema::RouteMatcher matcher(std::string name, schema::RouteMatcherKind kind, std::string config) {
    return {std::move(name), kind, std::move(config), {}, std::nullopt};
}

TEST(GatewayRouter, UnreadableConfigurationWarnsOncePerMatcher) {
    const auto router = make_gateway_router(nullptr);
    schema::Request r;
    r.name = "r";
    r.url = "http://svc/users";
    const auto broken = matcher("edge", schema::RouteMatcherKind::kong, "plugins: []");
    const auto twin = matcher("twin", schema::RouteMatcherKind::kong, "plugins: []");
    // Six calls meet the same unreadable configuration here, a rewrite and a transcodes query per
    // round, yet a single line may come out below.
    for (int i = 0; i < 3; ++i) {
        const auto out = router->rewrite(r, broken, {"edge", {}, {}});
        EXPECT_FALSE(out.matched);
        EXPECT_EQ(out.request, r);
        EXPECT_FALSE(router->transcodes(broken));
    }
    EXPECT_EQ(router->take_warnings(),
              std::vector<std::string>{
                  "route matcher 'edge' is not applied: kong: no services/routes found in config"});
    EXPECT_TRUE(router->take_warnings().empty());
    // Same kind and text as the first matcher under another name: the name is enough to earn a
    // warning of its own, even after the list was drained.
    router->rewrite(r, twin, {"twin", {}, {}});
    EXPECT_EQ(router->take_warnings().size(), 1u);

    // A readable configuration that matches nothing is not a problem worth a line.
    const auto nginx =
        matcher("n", schema::RouteMatcherKind::nginx, "location /api/ { proxy_pass http://svc/; }");
    EXPECT_TRUE(router->rewrite(r, nginx, {"n", {}, {}}).matched);
    // With no path the URL counts as "/", which the location's prefix carries to "/api/" on the
    // gateway.
    r.url = "http://svc";
    EXPECT_EQ(router->rewrite(r, nginx, {"n", {}, "http://gw"}).request.url, "http://gw/api/");
    EXPECT_TRUE(router->take_warnings().empty());
}

TEST(GatewayRouter, TranscodesThroughTheHandlersPools) {
    std::string pattern = (fs::temp_directory_path() / "quorvel-router-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root(pattern);
    fs::create_directories(root / "protos");
    std::ofstream(root / "protos" / "items.proto") << R"(syntax = "proto3";
package shop;
import "google/api/annotations.proto";
service Items {
  rpc Get(Ask) returns (Ask) { option (google.api.http) = { get: "/items/{id}" }; }
}
message Ask { string id = 1; }
)";
    const auto router = make_gateway_router(protocol::make_handlers().grpc());
    schema::Request r;
    r.name = "get-item";
    r.protocol = schema::Protocol::grpc;
    r.url = "grpc://svc:50051";
    // The template binds id, giving /items/7; the two members left over become the query, in key
    // order rather than as written, so a precedes view.
    r.grpc = schema::GrpcCall{{},    std::string("protos/items.proto"),
                              {},    "shop.Items",
                              "Get", std::string(R"({"id": "7", "view": "full list+", "a": 1})"),
                              {}};
    r.route_matcher = schema::RouteMatcherRef{"gw", {}, {}};

    // A relative protoPath is opened against the workspace root.
    const auto transcoded = router->transcode(r, &root);
    ASSERT_TRUE(transcoded);
    // The query goes into the URL with a space as "%20": a gateway's
    // transcoder reads the "+" of form encoding as a plus sign.
    EXPECT_EQ(transcoded->url, "http://svc:50051/items/7?a=1&view=full%20list%2B");
    EXPECT_TRUE(transcoded->query.empty());

    // Without id the template cannot be filled. The second identical failure must add no line,
    // while the missing file below is a different cause and adds one, hence two warnings in that
    // order.
    r.grpc->message = "{}";
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(router->transcode(r, &root));
    r.grpc->proto_path = "protos/missing.proto";
    EXPECT_FALSE(router->transcode(r, &root));
    const auto warnings = router->take_warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0],
              "route matcher 'gw' cannot transcode request 'get-item', which is sent as a gRPC "
              "call: transcode: message is missing path field 'id' for template '/items/{id}'");
    EXPECT_TRUE(warnings[1].starts_with(
        "route matcher 'gw' cannot transcode request 'get-item', which is sent as a gRPC call: "))
        << warnings[1];
    EXPECT_NE(warnings[1].find("missing.proto"), std::string::npos) << warnings[1];
    fs::remove_all(root);
}

}  // namespace
}  // namespace quorvel::engine::route
