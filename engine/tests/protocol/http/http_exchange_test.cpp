// The HTTP handler against the real peers: protocols, trust, bodies and the
// response fields.

#include <gtest/gtest.h>

#include "protocol/http/http_test_support.hpp"

namespace quorvel::engine::protocol::http::testing {
namespace {

class HttpExchange : public HttpPeerTest {};

TEST_F(HttpExchange, SendsMethodQueryHeadersAndTextBody) {
    HttpProtocol http;
    auto request = get(url("http", "/echo/a?z=1"));
    request.method = schema::HttpMethod::PUT;
    request.query = {{"b", "2"}, {"a", "x y"}};
    request.headers = {{"X-Probe", "one"}, {"Content-Type", "text/plain"}};
    request.body = schema::Body{.content_type = "application/json", .content = R"({"k":1})"};

    const auto response = http.send(request);
    ASSERT_TRUE(response.has_value()) << response.error().display();
    EXPECT_EQ(response->status, 200);
    const auto echo = echo_of(*response);
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["rawQuery"], "z=1&a=x+y&b=2");
    EXPECT_EQ(echo["headers"]["x-probe"], "one");
    // Both the request's own content type and the body's go out.
    EXPECT_EQ(echo["headers"]["content-type"], "text/plain, application/json");
    EXPECT_EQ(echo["headers"]["accept"], "*/*");
    EXPECT_FALSE(echo["headers"].contains("expect"));
    EXPECT_FALSE(echo["headers"].contains("user-agent"));
    EXPECT_EQ(echo["body"], R"({"k":1})");
    EXPECT_EQ(response->request, request);
    EXPECT_EQ(response->headers.at("content-type").substr(0, 16), "application/json");
    ASSERT_TRUE(response->timing.has_value());
    EXPECT_EQ(response->duration_ms, response->timing->total_ms);
}

TEST_F(HttpExchange, HttpVersionsFollowTheSetting) {
    struct Case {
        const char* name;
        std::string url;
        schema::HttpVersion version;
        const char* protocol;
    };
    const Case cases[] = {
        {"ALPN picks h2", url("https", "/echo"), schema::HttpVersion::auto_, "h2"},
        {"http1 forces 1.1 over TLS", url("https", "/echo"), schema::HttpVersion::http1,
         "http/1.1"},
        {"plain TCP stays 1.1", url("http", "/echo"), schema::HttpVersion::auto_, "http/1.1"},
        {"prior knowledge on h2c", url("h2c", "/echo"), schema::HttpVersion::http2, "h2"},
    };
    HttpProtocol http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get(c.url);
        request.settings =
            schema::SendSettings{.http_version = c.version, .tls = ca_bundle(peer->ca_file())};
        // Twice: the second h2c request must not fail on a reused connection.
        for (int i = 0; i < 2; ++i) {
            const auto response = http.send(request);
            ASSERT_TRUE(response.has_value()) << response.error().display();
            EXPECT_EQ(echo_of(*response)["protocol"], c.protocol);
        }
    }
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
