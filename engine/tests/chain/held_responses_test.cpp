// Whole responses are let go once no assert node that can still run reads
// them: the assert nodes that do read one later (after a long line of other
// nodes, in every loop iteration, in the teardown) still see all of it.

#include "chain/held_responses.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain_fixture.hpp"

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using ::testing::IsEmpty;
using K = schema::ChainNodeKind;

// An assert node that passes only on the whole response of `from`: its
// header, which the part a record keeps does not carry.
schema::ChainNode reads(std::string id, std::string from) {
    auto check = node(std::move(id), K::assert_);
    check.assertions = {{schema::AssertSource::header, "x-from", schema::AssertOp::eq, from}};
    return check;
}

RequestMap requests_for(const schema::Chain& chain) {
    RequestMap requests;
    for (const auto& n : chain.nodes) {
        if (n.type == K::request) requests[n.id] = schema::Request{};
    }
    return requests;
}

struct ReadCase {
    std::string name;
    schema::Chain chain;
    std::size_t checks = 0;  // assert records expected to have passed
};

std::vector<ReadCase> read_cases() {
    std::vector<ReadCase> cases;
    {
        // "early" is read by "late" at the end of sixty nodes without a
        // response, while a side line of requests and their checks runs.
        std::vector<schema::ChainNode> nodes{node("early", K::request), reads("late", "early")};
        std::vector<schema::ChainEdge> edges;
        std::string previous = "early";
        for (int i = 0; i < 60; ++i) {
            const std::string id = fmt::format("m{:02}", i);
            nodes.push_back(node(id, K::merge));
            edges.push_back(edge(previous, id));
            previous = id;
        }
        edges.push_back(edge(previous, "late"));
        previous.clear();
        for (int i = 0; i < 30; ++i) {
            const std::string request = fmt::format("side{:02}", i);
            const std::string check = fmt::format("side{:02}check", i);
            nodes.push_back(node(request, K::request));
            nodes.push_back(reads(check, request));
            if (!previous.empty()) edges.push_back(edge(previous, request, "pass"));
            edges.push_back(edge(request, check));
            previous = check;
        }
        cases.push_back({"a read after a long line of others", chain_of(nodes, edges), 31});
    }
    cases.push_back(
        {"a loop body reads a main response in every iteration",
         chain_of({node("r", K::request), node("loop", K::loop, {{"count", "3"}}),
                   reads("check", "r"), node("after", K::request), reads("after_check", "after")},
                  {edge("r", "loop"), edge("loop", "check", "body"), edge("loop", "after", "done"),
                   edge("after", "after_check")}),
         4});
    cases.push_back({"nested loops read the outer body's response in every inner iteration",
                     chain_of({node("outer", K::loop, {{"count", "2"}}), node("fetch", K::request),
                               node("inner", K::loop, {{"count", "2"}}), reads("check", "fetch")},
                              {edge("outer", "fetch", "body"), edge("fetch", "inner"),
                               edge("inner", "check", "body")}),
                     4});
    {
        auto teardown_check = reads("t", "r");
        teardown_check.region = schema::ChainRegion::teardown;
        cases.push_back(
            {"a teardown node reads a main response after the main line",
             chain_of({node("r", K::request), reads("a", "r"), node("r2", K::request),
                       reads("a2", "r2"), teardown_check},
                      {edge("r", "a"), edge("a", "r2", "pass"), edge("r2", "a2"), edge("r", "t")}),
             3});
    }
    return cases;
}

TEST(HeldResponsesTest, LaterReadersSeeTheWholeResponse) {
    for (const auto& c : read_cases()) {
        SCOPED_TRACE(c.name);
        ScriptedHost host;
        host.on_send = [](const SendCall& call,
                          Deadline) -> std::expected<SendOutcome, EngineError> {
            EngineResponse response = response_with(200);
            response.headers["x-from"] = call.node_id;
            return SendOutcome{std::move(response), std::nullopt};
        };
        const auto result =
            run_chain(host, c.chain, requests_for(c.chain), schema::Environment{"dev", {}});
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_THAT(result->failures, IsEmpty());
        std::size_t checks = 0;
        for (const auto& record : result->records) {
            if (record.kind != K::assert_ || record.skipped) continue;
            ASSERT_EQ(record.assertions.size(), 1u) << record.node_id;
            EXPECT_TRUE(record.assertions[0].passed) << record.node_id;
            ++checks;
        }
        EXPECT_EQ(checks, c.checks);
    }
}

std::shared_ptr<const EngineResponse> whole_from(std::string id) {
    EngineResponse response = response_with(201, "{\"n\":1}");
    response.headers["x-from"] = std::move(id);
    return std::make_shared<const EngineResponse>(std::move(response));
}

TEST(HeldResponsesTest, AWholeResponseGoesWhenNoReaderThatCanRunRemains) {
    // r1 → a1 → r2 → a2: a2 reads r1 until r2 has a response of its own.
    const auto chain = chain_of({node("r1", K::request), node("a1", K::assert_),
                                 node("r2", K::request), node("a2", K::assert_)},
                                {edge("r1", "a1"), edge("a1", "r2"), edge("r2", "a2")});
    const ChainIndex index(chain);
    const LoopBodies bodies;
    HeldResponses held;
    held.plan(index, bodies);

    auto r1 = whole_from("r1");
    const std::weak_ptr<const EngineResponse> r1_whole = r1;
    const auto reported = held.hold("r1", std::move(r1));
    EXPECT_EQ(reported->status, 201);
    EXPECT_EQ(reported->body, "{\"n\":1}");
    EXPECT_TRUE(reported->headers.empty());
    held.finished("r1");
    held.finished("a1");
    EXPECT_FALSE(r1_whole.expired());  // a2 may still read it while r2 has none
    held.hold("r2", whole_from("r2"));
    held.finished("r2");
    EXPECT_FALSE(r1_whole.expired());  // released when its waited-for reader ends
    held.finished("a2");
    EXPECT_TRUE(r1_whole.expired());
    // The node keeps its place: a walk still stops at it.
    ASSERT_TRUE(held.table().contains("r1"));
    EXPECT_EQ(held.table().at("r1")->status, 201);
    EXPECT_EQ(held.whole_count(), 0u);
}

TEST(HeldResponsesTest, ALoopBodyReaderKeepsTheResponseUntilTheLoopEnds) {
    const auto chain = chain_of(
        {node("r", K::request), node("loop", K::loop, {{"count", "2"}}), node("a", K::assert_)},
        {edge("r", "loop"), edge("loop", "a", "body")});
    const ChainIndex index(chain);
    const LoopBodies bodies = compute_bodies(index);
    HeldResponses held;
    held.plan(index, bodies);

    auto r = whole_from("r");
    const std::weak_ptr<const EngineResponse> whole = r;
    held.hold("r", std::move(r));
    held.finished("r");
    held.parsed(held.table().at("r"));  // a parsed body must not keep it either
    EXPECT_FALSE(whole.expired());
    held.finished("loop");  // its body, "a" with it, cannot run again
    EXPECT_TRUE(whole.expired());
}

}  // namespace
}  // namespace quorvel::engine::chain
