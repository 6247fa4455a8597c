// Running chains on the Engine itself, over a recording HTTP handler.

#include "quorvel/engine/chain/engine_chain_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain_fixture.hpp"
#include "core/send_fixtures.hpp"

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using K = schema::ChainNodeKind;
using quorvel::engine::testing::RecordingHttp;

schema::SendSettings timeout_of(std::uint64_t ms) {
    schema::SendSettings settings;
    settings.timeout_ms = ms;
    return settings;
}

// Two request nodes in a line with distinct URLs, so a test can tell from the record which was
// sent. http stands before engine because engine's initializer uses it.
struct EngineRunHarness {
    std::shared_ptr<RecordingHttp> http = std::make_shared<RecordingHttp>();
    Engine engine{{.handlers = protocol::make_handlers({.http = http})}};
    schema::Chain chain =
        chain_of({node("a", K::request), node("b", K::request)}, {edge("a", "b")});
    RequestMap requests{{"a", request_to("http://127.0.0.1:9/a")},
                        {"b", request_to("http://127.0.0.1:9/b")}};
};

TEST(EngineRunChainTest, EachRequestNodeSendsWithTheContextsGivenForIt) {
    EngineRunHarness h;
    // The context holds only a pointer to these settings, so they must outlive the run.
    const schema::SendSettings slow = timeout_of(1234);
    std::vector<std::string> asked;
    // Gives the collection layer to a alone and notes each id it is asked for.
    const auto contexts = [&](std::string_view node_id) {
        asked.emplace_back(node_id);
        NodeSendContext context;
        if (node_id == "a") context.layers.collection = &slow;
        return context;
    };
    const auto run =
        run_chain(h.engine, h.chain, h.requests, schema::Environment{"dev", {}}, contexts);
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->outcome, ChainOutcome::passed);
    ASSERT_EQ(h.http->settings.size(), 2u);
    EXPECT_EQ(h.http->settings[0].timeout_ms.value, 1234u);
    EXPECT_EQ(h.http->settings[0].timeout_ms.origin.kind, SettingOrigin::Kind::Collection);
    // b has no layer and falls back to 0, which shows that a's 1234 did not carry over.
    EXPECT_EQ(h.http->settings[1].timeout_ms.value, 0u);
    // Checked as a set: how often and in what order the callback runs is left open, but both nodes
    // must be asked for and no others.
    EXPECT_THAT(asked, Contains("a"));
    EXPECT_THAT(asked, Contains("b"));
    EXPECT_THAT(asked, Each(AnyOf("a", "b")));
}

TEST(EngineRunChainTest, OneSetOfContextsServesEveryNode) {
    EngineRunHarness h;
    const schema::SendSettings slow = timeout_of(777);
    // Passed as a value in place of a callback, so both sends below must resolve to the same 777.
    NodeSendContext contexts;
    contexts.layers.collection = &slow;
    const auto run =
        run_chain(h.engine, h.chain, h.requests, schema::Environment{"dev", {}}, contexts);
    ASSERT_TRUE(run) << run.error().display();
    ASSERT_EQ(h.http->settings.size(), 2u);
    EXPECT_EQ(h.http->settings[0].timeout_ms.value, 777u);
    EXPECT_EQ(h.http->settings[1].timeout_ms.value, 777u);
}

TEST(EngineRunChainTest, TargetObserverAndPauseReachTheRun) {
    EngineRunHarness h;
    std::vector<std::string> events;
    // Events of other kinds go by unrecorded, so the exact list below covers just these three.
    const auto observer = [&](ChainEvent event) {
        if (std::holds_alternative<ChainStarted>(event)) events.push_back("started");
        if (const auto* finished = std::get_if<NodeFinished>(&event))
            events.push_back("finished " + finished->node_id);
        if (std::holds_alternative<ChainFinished>(event)) events.push_back("done");
    };
    const auto start = Clock::now();
    // The target a ends the run before b, and the 40 is a pause in milliseconds.
    const auto run =
        run_chain(h.engine, h.chain, h.requests, schema::Environment{"dev", {{"x", "1"}}},
                  NodeSendContext{}, std::string("a"), observer, 40);
    ASSERT_TRUE(run) << run.error().display();
    // A lower bound only, so a slow machine cannot fail it; with just one node sent, the pause
    // must apply to that one too.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_THAT(events, ElementsAre("started", "finished a", "done"));
    ASSERT_EQ(h.http->sent.size(), 1u);
    EXPECT_EQ(h.http->sent[0].url, "http://127.0.0.1:9/a");
    EXPECT_EQ(run->variables.at("x"), "1");
}

}  // namespace
}  // namespace quorvel::engine::chain
