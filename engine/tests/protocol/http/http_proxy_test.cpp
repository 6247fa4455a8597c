// Proxies against the peers' HTTP and SOCKS5 proxies: credentials, the
// no-proxy list, the environment variables and hidden credentials in errors.

#include <gtest/gtest.h>

#include "protocol/http/http_test_support.hpp"
#include "quorvel/testing/scoped_env.hpp"

namespace quorvel::engine::protocol::http::testing {
namespace {

class HttpProxies : public HttpPeerTest {
  protected:
    std::string proxy_url(std::string_view listener, std::string_view scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(peer->port(listener));
    }
    nlohmann::json log_of(std::string_view listener) const {
        auto entries = peer->log(listener);
        EXPECT_TRUE(entries.has_value());
        return entries ? *entries : nlohmann::json::array();
    }
};

using quorvel::testing::ScopedEnv;

TEST_F(HttpProxies, ExplicitProxiesWithCredentials) {
    const SecretValues secrets = {{"PROXY_PASS", "proxy-pass"}, {"SOCKS_PASS", "socks-pass"}};
    struct Case {
        const char* name;
        std::string proxy;
        std::optional<schema::ProxyAuth> auth;
        std::string target;
        const char* log_listener;
        const char* kind;
    };
    const Case cases[] = {
        {"HTTP proxy, absolute form", proxy_url("proxyAuth"),
         schema::ProxyAuth{"proxy-user", "PROXY_PASS"}, url("http", "/echo"), "proxyAuth",
         "forward"},
        {"HTTP proxy, CONNECT tunnel", proxy_url("proxyAuth"),
         schema::ProxyAuth{"proxy-user", "PROXY_PASS"}, url("https", "/echo"), "proxyAuth",
         "connect"},
        {"SOCKS5 with username and password", proxy_url("socksAuth", "socks5"),
         schema::ProxyAuth{"socks-user", "SOCKS_PASS"}, url("http", "/echo"), "socksAuth",
         "socks5"},
    };
    HttpProtocol http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer->reset_log().has_value());
        auto request = get(c.target);
        request.settings =
            schema::SendSettings{.proxy = schema::ProxySettings{.url = c.proxy, .auth = c.auth},
                                 .tls = ca_bundle(peer->ca_file())};
        const auto settings = settings_of(*request.settings);
        const auto response = http.send_with(request, SendContext{settings, secrets});
        ASSERT_TRUE(response.has_value()) << response.error().display();
        EXPECT_EQ(response->status, 200);
        const auto entries = log_of(c.log_listener);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["kind"], c.kind);
        EXPECT_EQ(entries[0]["authOk"], true);
    }
}

TEST_F(HttpProxies, NoProxyListBypassesTheProxy) {
    HttpProtocol http;
    const auto through = [&](std::optional<std::string> no_proxy) {
        EXPECT_TRUE(peer->reset_log().has_value());
        auto request = get(url("http", "/echo"));
        request.settings = schema::SendSettings{
            .proxy = schema::ProxySettings{.url = proxy_url("proxy"), .no_proxy = no_proxy}};
        const auto response = http.send(request);
        EXPECT_TRUE(response.has_value()) << response.error().display();
        return log_of("proxy").size();
    };
    EXPECT_EQ(through(std::nullopt), 1u);
    EXPECT_EQ(through("   "), 1u);
    EXPECT_EQ(through("example.com, 127.0.0.1"), 0u);
    EXPECT_EQ(through("127.0.0.0/8"), 0u);
}

TEST_F(HttpProxies, UpperCaseEnvironmentProxiesApplyWithoutAnExplicitOne) {
    ScopedEnv env({{"HTTP_PROXY", proxy_url("proxy")},
                   {"http_proxy", std::nullopt},
                   {"HTTPS_PROXY", proxy_url("socks", "socks5")},
                   {"https_proxy", std::nullopt},
                   {"ALL_PROXY", std::nullopt},
                   {"all_proxy", std::nullopt},
                   {"NO_PROXY", std::nullopt},
                   {"no_proxy", std::nullopt}});
    HttpProtocol http;  // the environment is read when clients are built
    ASSERT_TRUE(peer->reset_log().has_value());
    const auto plain = http.send(get(url("http", "/echo")));
    ASSERT_TRUE(plain.has_value()) << plain.error().display();
    EXPECT_EQ(log_of("proxy").size(), 1u);
    EXPECT_EQ(plain->header("x-peer-proxy").value_or(""), "proxy");

    auto tls = get(url("https", "/echo"));
    tls.settings = schema::SendSettings{.tls = ca_bundle(peer->ca_file())};
    const auto tunnelled = http.send(tls);
    ASSERT_TRUE(tunnelled.has_value()) << tunnelled.error().display();
    EXPECT_EQ(log_of("socks").size(), 1u);

    // Each hop gets its own choice: http through the HTTP proxy, then the
    // https target of the redirect through SOCKS (on new connections).
    HttpProtocol fresh;
    auto hopping = get(url("http", "/redirect/302?listener=https"));
    hopping.settings = schema::SendSettings{.tls = ca_bundle(peer->ca_file())};
    ASSERT_TRUE(peer->reset_log().has_value());
    const auto hopped = fresh.send(hopping);
    ASSERT_TRUE(hopped.has_value()) << hopped.error().display();
    EXPECT_EQ(echo_of(*hopped)["listener"], "https");
    EXPECT_EQ(log_of("proxy").size(), 1u);
    EXPECT_EQ(log_of("socks").size(), 1u);

    {
        ScopedEnv bypass({{std::string("NO_PROXY"), std::string("127.0.0.1")}});
        HttpProtocol direct;
        ASSERT_TRUE(peer->reset_log().has_value());
        ASSERT_TRUE(direct.send(get(url("http", "/echo"))).has_value());
        EXPECT_TRUE(log_of("proxy").empty());

        // The environment's no-proxy list does not touch an explicit proxy.
        auto explicit_proxy = get(url("http", "/echo"));
        explicit_proxy.settings =
            schema::SendSettings{.proxy = schema::ProxySettings{.url = proxy_url("proxy")}};
        ASSERT_TRUE(direct.send(explicit_proxy).has_value());
        EXPECT_EQ(log_of("proxy").size(), 1u);
    }

    // An explicit proxy replaces the environment's.
    auto explicit_proxy = get(url("http", "/echo"));
    explicit_proxy.settings =
        schema::SendSettings{.proxy = schema::ProxySettings{.url = proxy_url("proxyAuth")}};
    ASSERT_TRUE(peer->reset_log().has_value());
    const auto replaced = http.send(explicit_proxy);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->status, 407);
    EXPECT_TRUE(log_of("proxy").empty());
}

TEST_F(HttpProxies, ErrorsNeverShowProxyCredentials) {
    HttpProtocol http;
    // A SOCKS proxy that refuses the password: the failure names the proxy.
    auto request = get(url("http", "/echo"));
    request.settings = schema::SendSettings{
        .proxy = schema::ProxySettings{.url = "socks5://socks-user:wrong-secret@127.0.0.1:" +
                                              std::to_string(peer->port("socksAuth"))}};
    const auto refused = http.send(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), EngineError::Kind::Http);
    EXPECT_EQ(refused.error().display().find("wrong-secret"), std::string::npos)
        << refused.error().display();

    // libcurl's own texts name the proxy URL on connection failures.
    auto closed = get(url("http", "/echo"));
    closed.settings = schema::SendSettings{
        .proxy = schema::ProxySettings{.url = "http://user:hunter2@127.0.0.1:1"}};
    const auto failed = http.send(closed);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display().find("hunter2"), std::string::npos)
        << failed.error().display();
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
