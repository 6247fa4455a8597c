// Which client serves a request: the two default clients, the cache of
// eight keyed by settings values, and what set_options renews.

#include <gtest/gtest.h>

#include "protocol/http/http_test_support.hpp"

namespace quorvel::engine::protocol::http::testing {
namespace {

schema::Request plain_request() {
    schema::Request request;
    request.name = "r";
    request.url = "http://127.0.0.1:1/";
    return request;
}

class HttpClientCache : public ::testing::Test {
  protected:
    HttpClient client(const schema::Request& request, const SecretValues& secrets = {}) {
        const auto settings = http.unlayered(request);
        auto built = http.client_for(request, settings, secrets);
        EXPECT_TRUE(built.has_value()) << built.error().display();
        return *built;
    }
    HttpProtocol http;
};

TEST_F(HttpClientCache, DefaultClientsServeRequestsWithoutClientSettings) {
    auto plain = plain_request();
    auto timed = plain_request();
    timed.settings = schema::SendSettings{.timeout_ms = 50, .max_response_bytes = 10};
    auto no_jar = plain_request();
    no_jar.use_cookie_jar = false;

    const HttpClient a = client(plain);
    EXPECT_TRUE(a.shares_pool_with(client(timed)));
    EXPECT_TRUE(a.uses_cookie_jar());
    const HttpClient b = client(no_jar);
    EXPECT_FALSE(a.shares_pool_with(b));
    EXPECT_FALSE(b.uses_cookie_jar());
    EXPECT_EQ(http.cached_client_count(), 0u);

    // A request that states the global value itself still gets its own.
    auto stated = plain_request();
    stated.settings = schema::SendSettings{.insecure = false};
    const HttpClient c = client(stated);
    EXPECT_FALSE(a.shares_pool_with(c));
    EXPECT_TRUE(c.shares_pool_with(client(stated)));
    EXPECT_EQ(http.cached_client_count(), 1u);
}

TEST_F(HttpClientCache, KeysCompareSettingsSecretValuesAndJarUse) {
    auto with_proxy = plain_request();
    with_proxy.settings = schema::SendSettings{
        .proxy = schema::ProxySettings{.url = "http://127.0.0.1:3128",
                                       .auth = schema::ProxyAuth{"u", "PASS"}}};
    const HttpClient one = client(with_proxy, {{"PASS", "a"}});
    EXPECT_TRUE(one.shares_pool_with(client(with_proxy, {{"PASS", "a"}})));
    EXPECT_FALSE(one.shares_pool_with(client(with_proxy, {{"PASS", "b"}})));
    auto jarless = with_proxy;
    jarless.use_cookie_jar = false;
    EXPECT_FALSE(one.shares_pool_with(client(jarless, {{"PASS", "a"}})));
    EXPECT_EQ(http.cached_client_count(), 3u);

    const auto key_a = client_key(http.unlayered(with_proxy), {{"PASS", "a"}}, true);
    const auto key_b = client_key(http.unlayered(with_proxy), {{"PASS", "b"}}, true);
    EXPECT_NE(key_a.secrets_fingerprint, key_b.secrets_fingerprint);
    EXPECT_EQ(key_a.proxy_user, "u");
}

TEST_F(HttpClientCache, NinthClientEvictsTheLeastRecentlyUsed) {
    std::vector<schema::Request> requests;
    for (std::uint32_t i = 0; i < 9; ++i) {
        auto request = plain_request();
        request.settings = schema::SendSettings{.max_redirects = i};
        requests.push_back(request);
    }
    std::vector<HttpClient> clients;
    for (std::size_t i = 0; i < 8; ++i)
        clients.push_back(client(requests[i]));
    // Using the oldest moves it to the front; the second oldest goes next.
    EXPECT_TRUE(clients[0].shares_pool_with(client(requests[0])));
    client(requests[8]);
    EXPECT_EQ(http.cached_client_count(), 8u);
    EXPECT_TRUE(clients[0].shares_pool_with(client(requests[0])));
    EXPECT_FALSE(clients[1].shares_pool_with(client(requests[1])));
}

TEST_F(HttpClientCache, SetOptionsRenewsDefaultsAndEmptiesTheCache) {
    const HttpClient before = client(plain_request());
    auto stated = plain_request();
    stated.settings = schema::SendSettings{.insecure = true};
    client(stated);
    ASSERT_EQ(http.cached_client_count(), 1u);

    SendOptions options;
    options.max_redirects = 3;
    options.strict_variables = true;
    http.set_options(options);
    EXPECT_EQ(http.cached_client_count(), 0u);
    EXPECT_EQ(http.options(), options);
    const HttpClient after = client(plain_request());
    EXPECT_FALSE(before.shares_pool_with(after));
    EXPECT_EQ(after.max_redirects(), 3u);
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
