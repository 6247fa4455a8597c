// Chains through the Engine's send road, over a recording HTTP handler.

#include "quorvel/engine/chain/engine_chain_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain_fixture.hpp"
#include "core/send_fixtures.hpp"

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using K = schema::ChainNodeKind;

// Members are built in the order they are declared, not in that of the constructor's list: http
// must come before engine, whose handlers take it, and engine before host. The host's callback
// gives every node an empty context.
struct EngineHarness {
    explicit EngineHarness(SendOptions options = {})
        : engine{{.handlers = protocol::make_handlers({.http = http}),
                  .send_options = std::move(options)}} {}
    std::shared_ptr<quorvel::engine::testing::RecordingHttp> http =
        std::make_shared<quorvel::engine::testing::RecordingHttp>();
    Engine engine;
    EngineChainHost host{engine, [](std::string_view) { return NodeSendContext{}; }};
};

TEST(EngineChainHostTest, RunsAChainDownTheSendRoad) {
    EngineHarness h;
    // Echoes the substituted URL in the body and attaches the request, so the test can later tell
    // that the chain dropped the request from the kept response.
    h.http->answer = [](const schema::Request& request) -> SendResult {
        auto response = quorvel::engine::testing::reply(200, R"({"url":")" + request.url + R"("})",
                                                        {{"content-type", "application/json"}});
        response.request = request;
        return response;
    };
    auto send = node("send", K::request);
    // With base set to b the reply's url ends in /b; this extraction must put it whole into seen,
    // while the check node reads the same field from the response.
    send.extract = {{"seen", schema::ExtractSource::body, "$.url"}};
    auto check = node("check", K::assert_);
    check.assertions = {{schema::AssertSource::body, "$.url", schema::AssertOp::endsWith, "/b"}};
    const auto result = run_chain(h.host, chain_of({send, check}, {edge("send", "check")}),
                                  RequestMap{{"send", request_to("http://127.0.0.1:9/{{base}}")}},
                                  schema::Environment{"dev", {{"base", "b"}}});
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->outcome, ChainOutcome::passed);
    EXPECT_EQ(result->variables.at("seen"), "http://127.0.0.1:9/b");
    ASSERT_EQ(h.http->sent.size(), 1u);
    // A long chain keeps every response; the request each one sent is let go.
    ASSERT_TRUE(result->records[0].response);
    EXPECT_EQ(result->records[0].response->status, 200);
    EXPECT_FALSE(result->records[0].response->request);
}

TEST(EngineChainHostTest, TheDeadlineBoundsEachSendsTimeout) {
    // The chain's budget caps the time-out each send gets: a request without
    // one gets the time left, a shorter own time-out stays, and without a
    // budget the request's own settings go through untouched.
    struct Case {
        const char* name;
        std::optional<std::uint64_t> budget_ms;
        std::optional<std::uint64_t> own_ms;
        // A range, as the time left shrinks while the test runs: a budget of 500 with a floor of
        // 401 allows 99 ms before the send. Where the request's own time-out wins, both bounds are
        // 100; with neither limit, both are 0.
        std::uint64_t at_least;
        std::uint64_t at_most;
    };
    const Case cases[] = {
        {"budget, no own time-out", 500, std::nullopt, 401, 500},
        {"budget above own time-out", 500, 100, 100, 100},
        {"own time-out above budget", 300, 5000, 201, 300},
        {"no budget", std::nullopt, 100, 100, 100},
        {"no budget, no own time-out", std::nullopt, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case keeps the recorded lists at one entry.
        EngineHarness h;
        auto request = request_to("http://127.0.0.1:9/");
        if (c.own_ms) {
            request.settings = schema::SendSettings{};
            request.settings->timeout_ms = c.own_ms;
        }
        auto chain = chain_of({node("r", K::request)});
        if (c.budget_ms)
            chain.settings = schema::ChainSettings{c.budget_ms, std::nullopt, std::nullopt};
        ASSERT_TRUE(
            run_chain(h.host, chain, RequestMap{{"r", request}}, schema::Environment{"dev", {}}));
        ASSERT_EQ(h.http->settings.size(), 1u);
        EXPECT_GE(h.http->settings[0].timeout_ms.value, c.at_least);
        EXPECT_LE(h.http->settings[0].timeout_ms.value, c.at_most);
        ASSERT_EQ(h.http->sent.size(), 1u);
        // The cap shows only in the resolved settings recorded above; the request itself arrives
        // with the settings it was given, or none.
        EXPECT_EQ(h.http->sent[0].settings, request.settings);
    }
}

TEST(EngineChainHostTest, StrictFlagAndUnresolvedVariablesFollowTheEngine) {
    // The last argument is what differs between the two harnesses: false leaves variables strict,
    // true makes them lax.
    EngineHarness h{send_options_from_command_line(std::nullopt, false, false)};
    EXPECT_TRUE(h.host.strict_variables());
    const auto result = run_chain(h.host, chain_of({node("r", K::request)}),
                                  RequestMap{{"r", request_to("http://127.0.0.1:9/{{nope}}")}},
                                  schema::Environment{"dev", {}});
    ASSERT_FALSE(result);
    // The error has two layers: error.error is the engine's own with its kind, and display adds
    // which node it came from.
    EXPECT_EQ(result.error().error.kind(), EngineError::Kind::UnresolvedVariable);
    EXPECT_NE(result.error().display().find("(chain node 'r')"), std::string::npos)
        << result.error().display();
    EngineHarness lax{send_options_from_command_line(std::nullopt, false, true)};
    EXPECT_FALSE(lax.host.strict_variables());
}

TEST(EngineChainHostTest, NothingCachedMeansNoSecondSend) {
    EngineHarness h;
    EXPECT_EQ(h.host.invalidate(auth::CredentialSource{"oauth", std::nullopt}), std::nullopt);
    // The two answers are separate: a 401 asks for a new login by status alone, while invalidate
    // on a fresh engine has nothing to drop.
    EXPECT_TRUE(h.host.should_reauthenticate(quorvel::engine::testing::reply(401)));
    EXPECT_FALSE(h.host.should_reauthenticate(quorvel::engine::testing::reply(500)));
}

}  // namespace
}  // namespace quorvel::engine::chain
