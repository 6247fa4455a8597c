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

RequestMap blank_requests_for(const schema::Chain& chain) {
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
            run_chain(host, c.chain, blank_requests_for(c.chain), schema::Environment{"dev", {}});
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

std::shared_ptr<EngineResponse> whole_from(std::string id) {
    EngineResponse response = response_with(201, "{\"n\":1}");
    response.headers["x-from"] = std::move(id);
    response.header_list = {{"x-from", "r"}};
    response.reauth = ReauthNote{"oauth", std::nullopt, std::nullopt, 5, 401, true};
    return std::make_shared<EngineResponse>(std::move(response));
}

// Trimmed: only what the reports read is left.
void expect_trimmed(const EngineResponse& response) {
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.header_list.empty());
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"n\":1}");
    ASSERT_TRUE(response.reauth);
    EXPECT_EQ(response.reauth->provider, "oauth");
}

TEST(HeldResponsesTest, AWholeResponseIsTrimmedWhenNoReaderThatCanRunRemains) {
    // r1 → a1 → r2 → a2: a2 reads r1 until r2 has a response of its own.
    const auto chain = chain_of({node("r1", K::request), node("a1", K::assert_),
                                 node("r2", K::request), node("a2", K::assert_)},
                                {edge("r1", "a1"), edge("a1", "r2"), edge("r2", "a2")});
    const ChainIndex index(chain);
    const LoopBodies bodies;
    HeldResponses held;
    held.plan(index, bodies);

    const auto r1 = whole_from("r1");
    held.hold(*index.node("r1"), r1);
    held.finished(*index.node("r1"));
    held.finished(*index.node("a1"));
    EXPECT_FALSE(r1->headers.empty());  // a2 may still read it while r2 has none
    held.hold(*index.node("r2"), whole_from("r2"));
    held.finished(*index.node("r2"));
    EXPECT_FALSE(r1->headers.empty());  // trimmed when the reader it waits for ends
    held.finished(*index.node("a2"));
    expect_trimmed(*r1);
    // The node keeps its place: a walk still stops at it.
    EXPECT_EQ(held.table().at("r1"), r1);
    EXPECT_EQ(held.whole_count(), 0u);
}

TEST(HeldResponsesTest, ALoopBodyReaderKeepsTheResponseUntilTheLoopEnds) {
    const auto chain = chain_of(
        {node("r", K::request), node("loop", K::loop, {{"count", "2"}}), node("a", K::assert_),
         node("again", K::request), node("again_check", K::assert_)},
        {edge("r", "loop"), edge("loop", "a", "body"), edge("loop", "again", "body"),
         edge("again", "again_check")});
    const ChainIndex index(chain);
    const LoopBodies bodies = compute_bodies(index);
    HeldResponses held;
    held.plan(index, bodies);

    const auto r = whole_from("r");
    held.hold(*index.node("r"), r);
    held.finished(*index.node("r"));
    held.parsed(held.table().at("r"));  // a parsed body must not keep it whole either
    // A body request run again: the response it replaces is out of reach.
    const auto first = whole_from("again");
    held.hold(*index.node("again"), first);
    EXPECT_FALSE(first->headers.empty());  // again_check reads it
    held.hold(*index.node("again"), whole_from("again"));
    expect_trimmed(*first);
    EXPECT_FALSE(r->headers.empty());
    held.finished(*index.node("loop"));  // its body, "a" with it, cannot run again
    expect_trimmed(*r);
}

}  // namespace
}  // namespace quorvel::engine::chain
