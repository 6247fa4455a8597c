// Replies a broken or hostile peer sends: heads far over one read, bodies
// cut short of their Content-Length, and bodies without end. Each either
// arrives whole or fails promptly with an HTTP error; none hangs.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "protocol/http/client_state.hpp"
#include "protocol/http/http_test_support.hpp"
#include "quorvel/testing/build_fallback.hpp"

namespace quorvel::engine::protocol::http::testing {
namespace {

using Clock = std::chrono::steady_clock;

class HttpHostileReply : public HttpPeerTest {
  protected:
    // A request that gives up after `timeout_ms`, so a regression fails
    // fast instead of hanging.
    schema::Request bounded(std::string_view listener, std::string_view path,
                            std::uint64_t timeout_ms = 5000) const {
        auto request = get(url(listener, path));
        request.settings =
            schema::SendSettings{.timeout_ms = timeout_ms,
                                 .http_version = listener == "h2c" ? schema::HttpVersion::http2
                                                                   : schema::HttpVersion::auto_,
                                 .tls = ca_bundle(peer->ca_file())};
        return request;
    }

    // Sends and checks the exchange ended well before its time-out.
    SendResult timed_send(HttpProtocol& http, const schema::Request& request) const {
        const auto start = Clock::now();
        auto response = http.send(request);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3))
            << (response ? "" : response.error().display());
        return response;
    }
};

TEST_F(HttpHostileReply, HeadsOfAThousandHeadersAreReadOverHttp2) {
    HttpProtocol http;
    for (const char* listener : {"h2c", "https"}) {
        // About 80 KB of head, five times libcurl's default receive buffer.
        // The stall depended on how the frames met the reads (about every
        // second exchange over h2c), hence several tries.
        for (int attempt = 0; attempt < 8; ++attempt) {
            SCOPED_TRACE(fmt::format("{} attempt {}", listener, attempt));
            const auto response = http.send(bounded(listener, "/many-headers/1000?size=64", 2000));
            ASSERT_TRUE(response.has_value()) << response.error().display();
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(response->body, "1000 headers\n");
            EXPECT_EQ(response->headers.at("x-many-0"), std::string(64, 'v'));
            EXPECT_EQ(response->headers.at("x-many-999"), std::string(64, 'v'));
        }
    }
}

TEST_F(HttpHostileReply, AHeadOverTheClientsLimitFailsPromptly) {
    HttpProtocol http;
    const auto response = timed_send(http, bounded("h2c", "/many-headers/3000?size=64"));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind(), EngineError::Kind::Http);
    EXPECT_EQ(response.error().display().find("timed out"), std::string::npos)
        << response.error().display();
}

TEST_F(HttpHostileReply, ABodyShortOfItsContentLengthIsAnError) {
    HttpProtocol http;
    const struct {
        const char* listener;
        const char* path;
    } cases[] = {
        // Reset after 10 of the 110 bytes the head announced.
        {"https", "/drop?after=10&code=0"},     // NO_ERROR
        {"https", "/drop?after=10&code=2"},     // INTERNAL_ERROR
        {"https", "/drop?after=70000&code=8"},  // CANCEL, past the first window
        {"h2c", "/drop?after=10&code=0"},
        {"h2c", "/drop?after=70000&code=2"},
        // HTTP/1.1: the connection closes instead.
        {"http", "/drop?after=10"},
        {"https1", "/drop?after=70000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.listener, c.path));
        const auto response = timed_send(http, bounded(c.listener, c.path));
        ASSERT_FALSE(response.has_value())
            << response->status << " with " << response->body.size() << " bytes";
        EXPECT_EQ(response.error().kind(), EngineError::Kind::Http);
        EXPECT_EQ(response.error().display().find("timed out"), std::string::npos)
            << response.error().display();
    }
}

// HTTP/2 lets a server reset a stream cleanly (NO_ERROR) once its response
// is complete; a reset before the response's end is a cut-off reply, even
// without a Content-Length to show it. (A reply that ended before such a
// reset is kept: GrpcCall.AStatusSentBeforeTheRequestMessageIsNotLost.)
TEST_F(HttpHostileReply, ACleanResetBeforeTheResponseEndedIsAnError) {
#ifndef QUORVEL_PROJECT_CURL
    QUORVEL_SKIP_FOR_FALLBACK("the system's libcurl takes a clean reset as the end of any reply");
#endif
    HttpProtocol http;
    for (const char* listener : {"h2c", "https"}) {
        SCOPED_TRACE(listener);
        const auto cut = timed_send(http, bounded(listener, "/drop?after=13&code=0&unsized"));
        ASSERT_FALSE(cut.has_value()) << cut->status << " with body " << cut->body;
        EXPECT_EQ(cut.error().display(),
                  "HTTP request failed: the stream was reset before the response ended");
    }
}

TEST_F(HttpHostileReply, BodiesStopAtTheCeilingWithoutALimit) {
    constexpr std::uint64_t ceiling = 4 << 20;
    HttpProtocol http;
    // Lowered on the handler's default client, which every case below uses.
    auto probe = bounded("http", "/echo", 10000);
    auto client = http.client_for(probe, http.unlayered(probe), {});
    ASSERT_TRUE(client.has_value());
    ASSERT_EQ(client->state().body_ceiling, kBodyCeiling);
    client->state().body_ceiling = ceiling;

    const std::string stopped = fmt::format(
        "HTTP request failed: response body exceeds {} bytes, the most one response may hold — "
        "set `maxResponseBytes` to keep only its start",
        ceiling);
    struct Case {
        const char* label;
        std::string path;
        std::optional<std::uint64_t> limit;
        std::string error;           // empty: a 200 is expected
        std::size_t body_bytes = 0;  // of the 200
    };
    const Case cases[] = {
        // 64 MiB of 'a' in about 2 KB of zstd.
        {"zstd bomb", "/bomb/zstd/67108864", std::nullopt, stopped},
        {"endless body", "/bytes/1000000000000?chunked=1", std::nullopt, stopped},
        {"limit above the ceiling", "/bytes/1000000000000?chunked=1", ceiling * 2, stopped},
        {"body of exactly the ceiling", fmt::format("/bytes/{}", ceiling), std::nullopt, "",
         ceiling},
        // A limit at or below the ceiling cuts without notice, as before.
        {"zstd bomb under a limit", "/bomb/zstd/67108864", 10, "", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto request = bounded("http", c.path, 10000);
        request.settings->max_response_bytes = c.limit;
        const auto response = timed_send(http, request);
        if (!c.error.empty()) {
            ASSERT_FALSE(response.has_value()) << response->body.size();
            EXPECT_EQ(response.error().display(), c.error);
            continue;
        }
        ASSERT_TRUE(response.has_value()) << response.error().display();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body.size(), c.body_bytes);
    }
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
