// The plain client of the engine's own fetches against the peers: forms and
// statuses, no redirect followed, trust from the platform store only, the
// body cap, the deadline, and a cookie store only when asked.

#include "quorvel/engine/protocol/http/plain_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "protocol/http/http_test_support.hpp"

namespace quorvel::engine::protocol::http::testing {
namespace {

class PlainClientTest : public HttpPeerTest {};

TEST_F(PlainClientTest, PostsAFormAndReturnsStatusReasonHeadersAndBody) {
    const PlainClient client;
    PlainRequest request;
    request.method = "POST";
    request.url = url("http", "/echo");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Order", "1"}};
    request.body = form_body({{"grant_type", "client_credentials"}, {"scope", "a b&c=d"}});
    const auto response = client.send(request);
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->reason, "OK");
    EXPECT_TRUE(response->header("Content-Type").has_value());
    const auto echo = echo_of(EngineResponse{.body = response->body});
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], "grant_type=client_credentials&scope=a+b%26c%3Dd");

    request = PlainRequest{.url = url("http", "/status/404")};
    const auto missing = client.send(request);
    ASSERT_TRUE(missing.has_value()) << missing.error().text;
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->reason, "Not Found");
    EXPECT_FALSE(missing->success());
}

TEST_F(PlainClientTest, NeverFollowsARedirect) {
    const PlainClient client;
    const auto response = client.send(PlainRequest{.url = url("http", "/redirect/307")});
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->status, 307);
    EXPECT_TRUE(response->header("location").has_value());
}

TEST_F(PlainClientTest, TrustsThePlatformStoreNamedBySslCertFile) {
    const PlainClientOptions options;
    const auto refused = PlainClient(options).send(PlainRequest{.url = url("https", "/echo")});
    EXPECT_FALSE(refused.has_value());

    const char* before = std::getenv("SSL_CERT_FILE");
    const std::string saved = before ? before : "";
    ::setenv("SSL_CERT_FILE", peer->ca_file().c_str(), 1);
    const auto trusted = PlainClient(options).send(PlainRequest{.url = url("https", "/echo")});
    if (before) {
        ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
    } else {
        ::unsetenv("SSL_CERT_FILE");
    }
    ASSERT_TRUE(trusted.has_value()) << trusted.error().text;
    EXPECT_EQ(trusted->status, 200);
}

TEST_F(PlainClientTest, LimitsEndTheExchangeWithTheClientsOwnText) {
    const PlainClient small({.max_body_bytes = 1000});
    const auto big = small.send(PlainRequest{.url = url("http", "/bytes/5000")});
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().text, "response body exceeds the limit of 1000 bytes");
    EXPECT_TRUE(small.send(PlainRequest{.url = url("http", "/bytes/1000")}).has_value());

    const PlainClient client;
    const auto started = std::chrono::steady_clock::now();
    const auto slow = client.send(PlainRequest{.url = url("http", "/delay/5000")},
                                  started + std::chrono::milliseconds(300));
    ASSERT_FALSE(slow.has_value());
    EXPECT_TRUE(slow.error().text.starts_with("Operation timed out")) << slow.error().text;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

    const auto refused = client.send(PlainRequest{.url = "file:///etc/hostname"});
    EXPECT_FALSE(refused.has_value());
}

TEST_F(PlainClientTest, KeepsCookiesOnlyWithACookieStore) {
    const std::string set = url("http", "/cookies/set?session=s1");
    const std::string show = url("http", "/cookies");
    const PlainClient with_store({.cookie_store = true});
    ASSERT_TRUE(with_store.send(PlainRequest{.url = set}).has_value());
    const auto sent = with_store.send(PlainRequest{.url = show});
    ASSERT_TRUE(sent.has_value());
    EXPECT_NE(sent->body.find("\"session\":\"s1\""), std::string::npos) << sent->body;

    const PlainClient without;
    ASSERT_TRUE(without.send(PlainRequest{.url = set}).has_value());
    const auto none = without.send(PlainRequest{.url = show});
    ASSERT_TRUE(none.has_value());
    EXPECT_NE(none->body.find("\"header\":null"), std::string::npos) << none->body;
}

// The Engine hands copies of its one client to every resolver before any of
// them sends: whichever thread sends first makes the shared connection
// state, and the others wait for it rather than make their own or see it
// half made.
TEST_F(PlainClientTest, CopiesMadeBeforeTheFirstSendSendFromSeveralThreads) {
    const PlainClient client;
    std::vector<PlainClient> copies(8, client);
    std::vector<std::uint16_t> statuses(copies.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        threads.emplace_back([&, i] {
            const auto response = copies[i].send(PlainRequest{.url = url("http", "/echo")});
            statuses[i] = response ? response->status : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(statuses, std::vector<std::uint16_t>(copies.size(), 200));
}

TEST(ReasonPhrase, KnownAndUnknownStatuses) {
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(429), "Too Many Requests");
    EXPECT_EQ(reason_phrase(511), "Network Authentication Required");
    EXPECT_EQ(reason_phrase(299), "");
    EXPECT_EQ(reason_phrase(0), "");
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
