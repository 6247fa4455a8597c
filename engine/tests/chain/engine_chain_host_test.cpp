// Chains through the Engine's send road, over a recording HTTP handler.

#include "quorvel/engine/chain/engine_chain_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain_fixture.hpp"
#include "send_fixtures.hpp"

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using K = schema::ChainNodeKind;

struct EngineHarness {
    std::shared_ptr<quorvel::engine::testing::RecordingHttp> http =
        std::make_shared<quorvel::engine::testing::RecordingHttp>();
    Engine engine{http};
    EngineChainHost host{engine, [](std::string_view) { return NodeSendContext{}; }};
};

schema::Request request_to(std::string url) {
    schema::Request request;
    request.name = "r";
    request.url = std::move(url);
    return request;
}

TEST(EngineChainHostTest, RunsAChainDownTheSendRoad) {
    EngineHarness h;
    h.http->answer = [](const schema::Request& request) -> SendResult {
        return quorvel::engine::testing::reply(200, R"({"url":")" + request.url + R"("})",
                                               {{"content-type", "application/json"}});
    };
    auto send = node("send", K::request);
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
}

TEST(EngineChainHostTest, TheDeadlineBoundsEachSendsTimeout) {
    EngineHarness h;
    const auto request = request_to("http://127.0.0.1:9/");
    const auto deadline = Clock::now() + std::chrono::milliseconds(500);
    const auto bounded = h.host.bounded(request, NodeSendContext{}, deadline);
    ASSERT_TRUE(bounded.settings && bounded.settings->timeout_ms);
    EXPECT_LE(*bounded.settings->timeout_ms, 500u);
    EXPECT_GT(*bounded.settings->timeout_ms, 400u);

    auto own = request;
    own.settings = schema::SendSettings{};
    own.settings->timeout_ms = 100;
    EXPECT_EQ(h.host.bounded(own, NodeSendContext{}, deadline).settings->timeout_ms, 100u);
    EXPECT_EQ(h.host.bounded(request, NodeSendContext{}, std::nullopt), request);

    auto chain = chain_of({node("r", K::request)});
    chain.settings = schema::ChainSettings{5000, std::nullopt, std::nullopt};
    ASSERT_TRUE(
        run_chain(h.host, chain, RequestMap{{"r", request}}, schema::Environment{"dev", {}}));
    ASSERT_EQ(h.http->settings.size(), 1u);
    EXPECT_LE(h.http->settings[0].timeout_ms.value, 5000u);
    EXPECT_GT(h.http->settings[0].timeout_ms.value, 0u);
}

TEST(EngineChainHostTest, StrictFlagAndUnresolvedVariablesFollowTheEngine) {
    EngineHarness h;
    h.engine.set_send_options(send_options_from_command_line(std::nullopt, false, false));
    EXPECT_TRUE(h.host.strict_variables());
    const auto result = run_chain(h.host, chain_of({node("r", K::request)}),
                                  RequestMap{{"r", request_to("http://127.0.0.1:9/{{nope}}")}},
                                  schema::Environment{"dev", {}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error.kind(), EngineError::Kind::UnresolvedVariable);
    EXPECT_NE(result.error().display().find("(chain node 'r')"), std::string::npos)
        << result.error().display();
    h.engine.set_send_options(send_options_from_command_line(std::nullopt, false, true));
    EXPECT_FALSE(h.host.strict_variables());
}

TEST(EngineChainHostTest, NothingCachedMeansNoSecondSend) {
    EngineHarness h;
    EXPECT_EQ(h.host.invalidate(CredentialUse{"oauth", std::nullopt}), std::nullopt);
    EXPECT_TRUE(h.host.should_reauthenticate(quorvel::engine::testing::reply(401)));
    EXPECT_FALSE(h.host.should_reauthenticate(quorvel::engine::testing::reply(500)));
}

}  // namespace
}  // namespace quorvel::engine::chain
