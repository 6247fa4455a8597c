/*
 * Checks the two steps that tie a URL to a known endpoint: endpoint_path reduces a URL to its
 * path, and match_endpoint returns the index of the first form with the same method and matching
 * path segments.
 */
#include "endpoints/endpoint_match.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::workspace::endpoints {
namespace {

using schema::HttpMethod;

schema::Request form(HttpMethod method, std::string url, bool grpc = false) {
    schema::Request r;
    r.method = method;
    r.url = std::move(url);
    // An otherwise default GrpcCall is enough to mark the form as gRPC.
    if (grpc) r.grpc = schema::GrpcCall{};
    return r;
}

TEST(EndpointPath, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1/a#b", "/a#b"},
        {"http://127.0.0.1/a?x=1#b", "/a"},
        {"h2c+x.y-z://127.0.0.1/p", "/p"},
        {"1http://127.0.0.1/p", "/1http://127.0.0.1/p"},
        {"{{baseUrl}}/users", "/{{baseUrl}}/users"},
        {"https://127.0.0.1", "/"},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(endpoint_path(url), path) << url;
}

TEST(MatchEndpoint, FirstFormOfTheMethodWhoseSegmentsMatch) {
    // Expected results are positions in this list, so inserting a form shifts the later ones.
    const std::vector<schema::Request> forms{
        form(HttpMethod::GET, "http://127.0.0.1/users/{{id}}", true),  // gRPC: skipped
        form(HttpMethod::POST, "http://127.0.0.1/users/{{id}}"),       // other method
        form(HttpMethod::GET, "http://127.0.0.1/users/{{}}"),          // four bytes: a placeholder
        form(HttpMethod::GET, "http://127.0.0.1/users/{{id}}/orders"),
        form(HttpMethod::GET, "{{base}}/items"),
        form(HttpMethod::GET, "http://127.0.0.1/x/{{open"),
    };
    struct Case {
        HttpMethod method;
        std::string url;
        std::optional<std::size_t> index;
    };
    // GET /users/42 passes over form 0 (gRPC) and form 1 (POST) and lands on 2. Empty segments
    // from doubled or trailing slashes are dropped. "{{host}}/items" has two segments and fits
    // form 4, but "/items" has one and does not. "{{open" lacks its closing braces, so it is
    // literal text that "y" does not equal.
    const Case cases[] = {
        {HttpMethod::GET, "http://127.0.0.1/users/42", 2},
        {HttpMethod::POST, "http://127.0.0.1//users/42/", 1},
        {HttpMethod::GET, "https://other.test/users/7/orders?page=2", 3},
        {HttpMethod::GET, "http://127.0.0.1/Users/7/orders", std::nullopt},
        {HttpMethod::GET, "{{host}}/items", 4},
        {HttpMethod::GET, "http://127.0.0.1/items", std::nullopt},
        {HttpMethod::GET, "http://127.0.0.1/x/y", std::nullopt},
        {HttpMethod::DELETE, "http://127.0.0.1/users/1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_endpoint(forms, c.method, c.url), c.index) << c.url;
}

}  // namespace
}  // namespace quorvel::workspace::endpoints
