// The HTTP handler against the real peers: protocols, trust, bodies and the
// response fields.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
        {"ALPN settles for 1.1 on a 1.1-only server", url("https1", "/echo"),
         schema::HttpVersion::auto_, "http/1.1"},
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

TEST_F(HttpExchange, EveryMethodGoesOutAsNamed) {
    struct Case {
        schema::HttpMethod method;
        const char* name;
        bool with_body;
    };
    const Case cases[] = {{schema::HttpMethod::GET, "GET", true},
                          {schema::HttpMethod::DELETE, "DELETE", false},
                          {schema::HttpMethod::OPTIONS, "OPTIONS", false},
                          {schema::HttpMethod::PATCH, "PATCH", true},
                          {schema::HttpMethod::POST, "POST", false}};
    HttpProtocol http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get(url("http", "/echo"));
        request.method = c.method;
        if (c.with_body) request.body = schema::Body{.content_type = "text/plain", .content = "b"};
        const auto response = http.send(request);
        ASSERT_TRUE(response.has_value()) << response.error().display();
        const auto echo = echo_of(*response);
        EXPECT_EQ(echo["method"], c.name);
        EXPECT_EQ(echo.value("body", ""), c.with_body ? "b" : "");
        // No form content type is made up for a body without one.
        EXPECT_EQ(echo["headers"].value("content-type", ""), c.with_body ? "text/plain" : "");
    }
    auto head = get(url("http", "/bytes/10"));
    head.method = schema::HttpMethod::HEAD;
    const auto response = http.send(head);
    ASSERT_TRUE(response.has_value()) << response.error().display();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->headers.at("content-length"), "10");
    EXPECT_TRUE(response->body.empty());
}

// One client reuses one handle, which keeps what the exchange before set:
// each method must still go out as named whatever came before it, repeated
// plain GETs included.
TEST_F(HttpExchange, MethodsAlternateOnOneReusedHandle) {
    struct Step {
        schema::HttpMethod method;
        const char* name;
        bool with_body;
    };
    using M = schema::HttpMethod;
    const Step steps[] = {{M::GET, "GET", false},       {M::GET, "GET", false},
                          {M::HEAD, "HEAD", false},     {M::GET, "GET", false},
                          {M::POST, "POST", true},      {M::GET, "GET", false},
                          {M::DELETE, "DELETE", false}, {M::GET, "GET", false},
                          {M::GET, "GET", true},        {M::GET, "GET", false}};
    HttpProtocol http;
    int i = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(i++) + " " + step.name);
        auto request = get(url("http", i % 2 == 0 ? "/echo" : "/echo?n=1"));
        request.method = step.method;
        if (step.with_body)
            request.body = schema::Body{.content_type = "text/plain", .content = "b"};
        const auto response = http.send(request);
        ASSERT_TRUE(response.has_value()) << response.error().display();
        ASSERT_EQ(response->status, 200);
        if (step.method == M::HEAD) {
            EXPECT_TRUE(response->body.empty());
            continue;
        }
        const auto echo = echo_of(*response);
        EXPECT_EQ(echo["method"], step.name);
        EXPECT_EQ(echo.value("body", ""), step.with_body ? "b" : "");
    }
}

TEST_F(HttpExchange, StatusesAreResponsesAndTransportFaultsAreHttpErrors) {
    HttpProtocol http;
    const auto teapot = http.send(get(url("http", "/status/418?body=short")));
    ASSERT_TRUE(teapot.has_value());
    EXPECT_EQ(teapot->status, 418);
    EXPECT_EQ(teapot->body, "short");

    struct Case {
        const char* name;
        schema::Request request;
    };
    auto bad_header = get(url("http", "/echo"));
    bad_header.headers = {{"Bad Name", "x"}};
    auto bad_value = get(url("http", "/echo"));
    bad_value.headers = {{"X-Split", std::string("a\r\nInjected: 1")}};
    const Case cases[] = {
        {"refused connection", get("http://127.0.0.1:1/")},
        {"not a URL", get("not a url")},
        {"unsupported scheme", get("ftp://127.0.0.1/")},
        {"header name with a space", bad_header},
        {"header value with a line break", bad_value},
        {"connection dropped mid-body", get(url("http", "/drop?after=10"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = http.send(c.request);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind(), EngineError::Kind::Http) << response.error().display();
        EXPECT_TRUE(response.error().display().starts_with("HTTP request failed: "));
    }
}

TEST_F(HttpExchange, ConnectionsAreReusedOnlyWithinOneClient) {
    HttpProtocol http;
    auto trusted = get(url("https", "/echo"));
    trusted.settings = schema::SendSettings{.tls = ca_bundle(peer->ca_file())};
    auto insecure = get(url("https", "/echo"));
    insecure.settings = schema::SendSettings{.insecure = true};
    const auto connection = [&](const schema::Request& request) {
        const auto response = http.send(request);
        EXPECT_TRUE(response.has_value()) << response.error().display();
        return response ? echo_of(*response)["connection"] : nlohmann::json();
    };
    const auto first = connection(trusted);
    EXPECT_EQ(connection(trusted), first);
    // Another trust set never rides on the verified connection.
    EXPECT_NE(connection(insecure), first);
    EXPECT_EQ(connection(trusted), first);
}

TEST_F(HttpExchange, ConcurrentExchangesShareOneHandler) {
    HttpProtocol http;
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                auto request = get(
                    url("http", "/cookies/set?t" + std::to_string(t) + "=" + std::to_string(i)));
                if (auto response = http.send(request); response && response->status == 200) ++ok;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ok.load(), 60);
    EXPECT_EQ(http.cookies().size(), 4u);
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
