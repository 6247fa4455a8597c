// The handler's own redirect loop against the peers: limits, follow-off,
// hop records, method rules and what reaches another host.

#include <gtest/gtest.h>

#include "protocol/http/http_test_support.hpp"

namespace quorvel::engine::protocol::http::testing {
namespace {

class HttpRedirects : public HttpPeerTest {};

TEST_F(HttpRedirects, LimitsAndFollowOff) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::uint32_t> max;
        std::optional<bool> follow;
        std::optional<std::uint16_t> status;  // none: fails with too many redirects
        std::size_t hops;
    };
    const Case cases[] = {
        {"ten redirects are followed", "/redirect-chain/10", std::nullopt, std::nullopt, 200, 10},
        {"the eleventh fails", "/redirect-chain/11", std::nullopt, std::nullopt, std::nullopt, 0},
        {"max 0 fails at the first", "/redirect-chain/1", 0, true, std::nullopt, 0},
        {"follow off returns the 3xx", "/redirect-chain/1?code=307", 0, false, 307, 1},
        {"max 2 with two", "/redirect-chain/2?code=308", 2, std::nullopt, 200, 2},
    };
    HttpProtocol http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get(url("http", c.path));
        request.settings =
            schema::SendSettings{.follow_redirects = c.follow, .max_redirects = c.max};
        const auto response = http.send(request);
        if (!c.status) {
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error(), (EngineError::http("too many redirects")));
            continue;
        }
        ASSERT_TRUE(response.has_value()) << response.error().display();
        EXPECT_EQ(response->status, *c.status);
        ASSERT_EQ(response->hops.size(), c.hops);
        for (const auto& hop : response->hops)
            EXPECT_EQ(hop.followed, c.follow.value_or(true));
    }
}

TEST_F(HttpRedirects, HopsRecordTargetsStatusesAndOrigins) {
    HttpProtocol http;
    // http -> https on the same host is another origin; the next hop is not.
    const std::string to_https =
        "/redirect/301?listener=https&path=" + form_encode("/redirect/302?path=/echo");
    auto request = get(url("http", to_https));
    request.settings = schema::SendSettings{.tls = ca_bundle(peer->ca_file())};
    const auto response = http.send(request);
    ASSERT_TRUE(response.has_value()) << response.error().display();
    ASSERT_EQ(response->hops.size(), 2u);
    EXPECT_EQ(response->hops[0].url, url("https", "/redirect/302?path=/echo"));
    EXPECT_EQ(response->hops[0].status, 301);
    EXPECT_TRUE(response->hops[0].cross_origin);
    EXPECT_EQ(response->hops[1].url, url("https", "/echo"));
    EXPECT_EQ(response->hops[1].status, 302);
    EXPECT_FALSE(response->hops[1].cross_origin);
    EXPECT_EQ(echo_of(*response)["listener"], "https");
}

TEST_F(HttpRedirects, CredentialsNeverReachAnotherHost) {
    HttpProtocol http;
    auto request = get(url("http", "/redirect/302?listener=httpOtherHost"));
    request.headers = {{"Authorization", "Bearer secret-token"},
                       {"Cookie", "session=1"},
                       {"X-Api-Key", "key-123"},
                       {"X-Amz-Date", "20260101T000000Z"},
                       {"X-Plain", "kept"}};
    request.auth =
        schema::AuthRef{.inline_ = schema::InlineAuth{.scheme = schema::InlineAuthScheme::apiKey,
                                                      .name = "X-Api-Key",
                                                      .value_ref = "API_KEY"}};
    ASSERT_TRUE(peer->reset_log().has_value());
    const auto response = http.send(request);
    ASSERT_TRUE(response.has_value()) << response.error().display();
    const auto echo = echo_of(*response);
    EXPECT_EQ(echo["listener"], "httpOtherHost");
    EXPECT_EQ(echo["headers"]["x-plain"], "kept");
    for (const char* gone : {"authorization", "cookie", "x-api-key", "x-amz-date"})
        EXPECT_FALSE(echo["headers"].contains(gone)) << gone;
    ASSERT_EQ(response->hops.size(), 1u);
    EXPECT_TRUE(response->hops[0].cross_origin);
    EXPECT_EQ(response->hops[0].dropped_headers,
              (std::vector<std::string>{"authorization", "cookie", "x-api-key", "x-amz-date"}));

    // Credential headers the engine names go the same way.
    auto placed = get(url("http", "/redirect/307?listener=httpOtherHost"));
    placed.headers = {{"X-Signature", "sig"}};
    const auto settings = http.unlayered(placed);
    const SecretValues none;
    const auto signed_response =
        http.send_with_credentials(placed, SendContext{settings, none}, {"X-Signature"});
    ASSERT_TRUE(signed_response.has_value()) << signed_response.error().display();
    EXPECT_FALSE(echo_of(*signed_response)["headers"].contains("x-signature"));

    // On the same origin everything is carried and nothing is reported.
    auto same = get(url("http", "/redirect/302?path=/echo"));
    same.headers = {{"Authorization", "Bearer t"}};
    const auto kept = http.send(same);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(echo_of(*kept)["headers"]["authorization"], "Bearer t");
    ASSERT_EQ(kept->hops.size(), 1u);
    EXPECT_TRUE(kept->hops[0].dropped_headers.empty());
}

TEST_F(HttpRedirects, SeeOtherBecomesGetWhileTemporaryKeepsMethodAndBody) {
    struct Case {
        int code;
        const char* method;
        const char* body;
    };
    const Case cases[] = {{301, "GET", ""},
                          {302, "GET", ""},
                          {303, "GET", ""},
                          {307, "POST", "payload"},
                          {308, "POST", "payload"}};
    HttpProtocol http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto request = get(url("http", "/redirect/" + std::to_string(c.code) + "?path=/echo"));
        request.method = schema::HttpMethod::POST;
        request.body = schema::Body{.content_type = "text/plain", .content = "payload"};
        const auto response = http.send(request);
        ASSERT_TRUE(response.has_value()) << response.error().display();
        const auto echo = echo_of(*response);
        EXPECT_EQ(echo["method"], c.method);
        EXPECT_EQ(echo.value("body", ""), c.body);
        EXPECT_EQ(echo["headers"].contains("content-type"), std::string(c.body) != "");
    }
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
