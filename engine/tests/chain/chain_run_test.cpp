// Chain runs over a scripted host: order, branches, ports, error policies,
// loops, budgets, teardown and the cycle rule.

#include "quorvel/engine/chain/chain_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain_fixture.hpp"
#include "quorvel/engine/base/unix_clock.hpp"

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using K = schema::ChainNodeKind;
using Strings = std::vector<std::string>;

// Builds one request for each request node, keyed by the node's id, with the id repeated in the
// name and at the end of the URL. Other node kinds get no entry, so a chain without request nodes
// yields an empty map. Two request nodes with one id would share a single entry, and the later one
// would win.
RequestMap requests_for(const schema::Chain& chain) {
    RequestMap requests;
    for (const auto& n : chain.nodes) {
        if (n.type != K::request) continue;
        schema::Request request;
        request.name = n.id;
        request.url = "http://test/" + n.id;
        requests[n.id] = request;
    }
    return requests;
}

// Bundles what one chain run needs: the scripted host that answers sends, the log that collects
// events, and the environment variables. Tests change the host or the environment before calling
// run. Most cases build a fresh Harness, which keeps the events and variables of one run away from
// the next.
struct Harness {
    ScriptedHost host;
    EventLog events;
    schema::Environment environment{"dev", {{"base", "b"}}};

    // Returns the run on success and a ChainRunError, which still carries the partial run, when
    // the chain stops early. That is why tests of aborted runs read their records through
    // result.error().run.
    std::expected<ChainRun, ChainRunError> run(const schema::Chain& chain,
                                               ChainRunOptions options = {}) {
        // Any observer the caller put in options is replaced here, because assertions on h.events
        // need the log attached. A test with an observer of its own has to call run_chain
        // directly, as ChainEventsTest does.
        options.observer = events.observer();
        return run_chain(host, chain, requests_for(chain), environment, std::move(options));
    }
};

// None of the five nodes has an edge, so all are sources and only the ordering rule decides. Ids
// compare byte by byte and not as numbers: "s10" comes before "s2" because '1' is less than '2'.
// The declaration order b, s2, a, s10, c plays no part.
TEST(ChainOrderTest, SourcesRunInByteOrderOfTheirIds) {
    Harness h;
    const auto result =
        h.run(chain_of({node("b", K::merge), node("s2", K::merge), node("a", K::merge),
                        node("s10", K::merge), node("c", K::merge)}));
    ASSERT_TRUE(result);
    EXPECT_THAT(ran(*result), ElementsAre("a", "b", "c", "s10", "s2"));
    EXPECT_EQ(result->outcome, ChainOutcome::passed);
    EXPECT_EQ(h.events.lines.front(), "chain start 5");
    EXPECT_EQ(h.events.lines.back(), "chain end");
}

// Node d has two incoming edges and waits until both b and c are settled. Starting it on the first
// open edge would put it before c, and starting it once per edge would list it twice.
TEST(ChainOrderTest, DiamondJoinRunsOnceAfterBothBranches) {
    Harness h;
    const auto chain = chain_of(
        {node("a", K::split), node("b", K::merge), node("c", K::merge), node("d", K::merge)},
        {edge("a", "b"), edge("a", "c"), edge("b", "d"), edge("c", "d")});
    const auto result = h.run(chain);
    ASSERT_TRUE(result);
    EXPECT_THAT(ran(*result), ElementsAre("a", "b", "c", "d"));
}

// A join needs one open incoming edge, not all of them. Here b>d is open and c>d is closed, so d
// runs, while e hangs on c alone and is skipped with it.
TEST(ChainOrderTest, RouterClosesABranchButTheJoinStillRuns) {
    Harness h;
    auto router = node("a", K::router);
    // The first rule is false, so port "left" stays closed. The second has no expression and
    // matches as the fallback, which opens "right" and leads to b.
    router.rules = {{"1 == 2", "left", ""}, {"", "right", ""}};
    const auto chain = chain_of({router, node("b", K::merge), node("c", K::merge),
                                 node("d", K::merge), node("e", K::merge)},
                                {edge("a", "b", "right"), edge("a", "c", "left"), edge("b", "d"),
                                 edge("c", "d"), edge("c", "e")});
    const auto result = h.run(chain);
    ASSERT_TRUE(result);
    EXPECT_THAT(ran(*result), ElementsAre("a", "b", "d"));
    EXPECT_THAT(skipped(*result), ElementsAre("c", "e"));
    // A skipped node reports only its finish and its closed edges.
    EXPECT_THAT(h.events.lines, ::testing::IsSupersetOf({"skip c", "closed c>d", "closed c>e"}));
    EXPECT_THAT(h.events.with("start c"), IsEmpty());
    // Skipped nodes are a normal result of branching and leave the outcome at passed.
    EXPECT_EQ(result->outcome, ChainOutcome::passed);
}

// The texts x and y differ, so the single rule fails and there is no fallback rule. Both edges to
// b then close: the one on port "p" and also the one without a port, since a router does not use a
// plain edge as its default.
TEST(ChainOrderTest, RouterWithNoMatchingRuleFollowsNoEdge) {
    Harness h;
    auto router = node("a", K::router);
    router.rules = {{"x == y", "p", ""}};
    const auto result =
        h.run(chain_of({router, node("b", K::merge)}, {edge("a", "b", "p"), edge("a", "b")}));
    ASSERT_TRUE(result);
    EXPECT_THAT(skipped(*result), ElementsAre("b"));
}

TEST(ChainBranchTest, ConditionOpensOnlyItsPort) {
    for (const bool truth : {true, false}) {
        Harness h;
        // The flag is expanded into the expression before it is judged: "yes" counts as true and
        // "0" as false.
        h.environment.variables["flag"] = truth ? "yes" : "0";
        // The edge to "plain" names no port, and a condition leaves such an edge closed whichever
        // way it goes. That is why "plain" is skipped in both rounds.
        const auto chain =
            chain_of({node("cond", K::condition, {{"expr", "{{flag}}"}}), node("x", K::merge),
                      node("y", K::merge), node("after_x", K::merge), node("plain", K::merge)},
                     {edge("cond", "x", "false"), edge("cond", "y", "true"), edge("x", "after_x"),
                      edge("cond", "plain")});
        const auto result = h.run(chain);
        ASSERT_TRUE(result);
        if (truth) {
            EXPECT_THAT(ran(*result), ElementsAre("cond", "y"));
            // Nodes are settled in the order they become ready, following the edge list: x, y,
            // plain. Node after_x gets ready only once x itself has been skipped, so it comes last
            // although it is declared before "plain".
            EXPECT_THAT(skipped(*result), ElementsAre("x", "plain", "after_x"));
        } else {
            EXPECT_THAT(ran(*result), ElementsAre("cond", "x", "after_x"));
            EXPECT_THAT(skipped(*result), ElementsAre("y", "plain"));
        }
    }
}

// The "error" port is not reserved for failures. When the request succeeds, both its plain edge
// and its error edge open, so a handler behind "error" cannot take its own start as proof that
// something failed.
TEST(ChainErrorTest, SucceedingNodeAlsoOpensItsErrorEdge) {
    Harness h;
    const auto result =
        h.run(chain_of({node("r", K::request), node("ok", K::merge), node("on_error", K::merge)},
                       {edge("r", "ok"), edge("r", "on_error", "error")}));
    ASSERT_TRUE(result);
    EXPECT_THAT(ran(*result), ElementsAre("r", "ok", "on_error"));
}

// An error edge turns a failure into a branch: the run goes on and returns a value, not an error.
// The outcome is still failed and the failure stays listed, now marked as continued. Callers
// therefore have to look at the outcome as well as at whether a result came back.
TEST(ChainErrorTest, FailureWithAnErrorEdgeGoesOnThroughTheErrorPortOnly) {
    Harness h;
    h.host.on_send = [](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
        return std::unexpected(http_error("connection refused"));
    };
    auto r = node("r", K::request);
    r.on_error = schema::NodeErrorPolicy::abort;  // an error edge wins over abort
    const auto result = h.run(chain_of({r, node("ok", K::merge), node("handler", K::merge)},
                                       {edge("r", "ok"), edge("r", "handler", "error")}));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_THAT(ran(*result), ElementsAre("r", "handler"));
    EXPECT_THAT(skipped(*result), ElementsAre("ok"));
    // The handler learns of the failure through the variable "error", which holds the same display
    // text that an aborted run would report.
    EXPECT_EQ(result->variables.at("error"), "HTTP request failed: connection refused");
    EXPECT_EQ(result->outcome, ChainOutcome::failed);
    ASSERT_EQ(result->failures.size(), 1u);
    EXPECT_TRUE(result->failures[0].continued);
    EXPECT_EQ(result->records[0].outputs,
              (engine::VariableMap{{"error", "HTTP request failed: connection refused"}}));
    // A send that failed has no response, so readers of a record must allow for a null pointer
    // here.
    EXPECT_EQ(result->records[0].response, nullptr);
}

// With no error edge on the request, the policies decide. The node's own policy wins over the
// chain's, the chain's applies when the node has none, and with neither set the run aborts. For
// example, abort on the node beats continue_ on the chain, and the reverse pair goes on.
TEST(ChainErrorTest, PoliciesDecideWhetherTheRegionGoesOn) {
    struct Case {
        std::optional<schema::NodeErrorPolicy> node_policy;
        std::optional<schema::NodeErrorPolicy> chain_policy;
        bool goes_on;
    };
    using P = schema::NodeErrorPolicy;
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false}, {std::nullopt, P::continue_, true},
        {P::abort, P::continue_, false},     {P::continue_, std::nullopt, true},
        {P::continue_, P::abort, true},
    };
    for (const auto& c : cases) {
        Harness h;
        h.host.on_send = [](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
            return std::unexpected(http_error("down"));
        };
        auto r = node("r", K::request);
        r.on_error = c.node_policy;
        auto chain = chain_of({r, node("next", K::merge)}, {edge("r", "next")});
        // The three settings are the main time budget in milliseconds, the default error policy
        // and the teardown time budget. Only the policy is set here, so no main time limit can
        // interfere.
        chain.settings = schema::ChainSettings{std::nullopt, c.chain_policy, std::nullopt};
        const auto result = h.run(chain);
        EXPECT_EQ(result.has_value(), c.goes_on);
        // The run sits in the value or in the error depending on the case, and run_of fetches it
        // from either, so the checks below serve both.
        const auto& run = run_of(result);
        EXPECT_EQ(run.outcome, ChainOutcome::failed);
        ASSERT_EQ(run.failures.size(), 1u);
        EXPECT_EQ(run.failures[0].continued, c.goes_on);
        // Going on through "error" leaves the plain edge closed.
        EXPECT_THAT(ran(run), ElementsAre("r"));
        if (!c.goes_on) {
            EXPECT_EQ(result.error().display(), "HTTP request failed: down");
            // The "error" variable is set only when the run goes on. An aborting failure is
            // reported through the returned error and leaves the variables without it.
            EXPECT_FALSE(run.variables.contains("error"));
        }
    }
}

// A failure in the main region does not cancel teardown. The cleanup still runs, reads what the
// main nodes stored before the failure, and can add variables of its own, while the error returned
// remains the one from the main region.
TEST(ChainTeardownTest, RunsAfterAMainFailureAndSeesMainVariables) {
    Harness h;
    auto failing = node("bad", K::math, {{"expr", "1 +"}});
    auto cleanup = node("cleanup", K::set);
    // The region mark is needed on the entry node only. Nodes reachable from it, such as cleanup2,
    // join the teardown region even though they are marked as main.
    cleanup.region = schema::ChainRegion::teardown;
    cleanup.fields = {{"cleaned", "after {{first}}"}};
    auto main_marked = node("cleanup2", K::merge);  // main, but reachable from teardown
    // The edge from "first" to "bad" matters: as two sources they would run in byte order, "bad"
    // would fail first, and the variable that cleanup reads would not have been set.
    const auto chain = chain_of({node("first", K::input, {{"var", "first"}, {"value", "one"}}),
                                 failing, cleanup, main_marked},
                                {edge("first", "bad"), edge("cleanup", "cleanup2")});
    const auto result = h.run(chain);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "extraction failed: math node 'bad': cannot evaluate '1 +'");
    const auto& run = result.error().run;
    EXPECT_EQ(run.outcome, ChainOutcome::failed);
    EXPECT_THAT(ran(run), ElementsAre("first", "bad", "cleanup", "cleanup2"));
    EXPECT_TRUE(run.records[2].in_teardown);
    EXPECT_TRUE(run.records[3].in_teardown);
    EXPECT_EQ(run.variables.at("cleaned"), "after one");
}

// The math node fails because x is not something it can evaluate. A failure in teardown alone
// marks the outcome as failed but still returns the run as a value, since the main region
// completed.
TEST(ChainTeardownTest, TeardownOnlyFailureFailsTheRunWithoutAnError) {
    Harness h;
    auto cleanup = node("cleanup", K::math, {{"expr", "x"}});
    cleanup.region = schema::ChainRegion::teardown;
    const auto result = h.run(chain_of({node("a", K::merge), cleanup}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ChainOutcome::failed);
    ASSERT_EQ(result->failures.size(), 1u);
    EXPECT_TRUE(result->failures[0].in_teardown);
    EXPECT_FALSE(result->failures[0].continued);
}

// Each region has its own budget, and teardown's starts when teardown does, not at the start of
// the chain. Both delays are cut short, both failures are kept, and the returned error is that of
// the main region.
TEST(ChainTeardownTest, TeardownDeadlineCutsADelayAndMainTimeoutWins) {
    Harness h;
    auto slow = node("slow", K::delay, {{"ms", "2000"}});
    slow.region = schema::ChainRegion::teardown;
    auto main_slow = node("main_slow", K::delay, {{"ms", "2000"}});
    auto chain = chain_of({main_slow, slow});
    // Main gets 60 ms and teardown 80 ms, while each delay asks for 2000 ms.
    chain.settings = schema::ChainSettings{60, std::nullopt, 80};
    const auto start = Clock::now();
    const auto result = h.run(chain);
    const auto took = ms_between(start, Clock::now());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().run.outcome, ChainOutcome::timed_out);
    EXPECT_EQ(result.error().display(),
              "timed out: the chain's time budget ran out while node 'main_slow' was running; the "
              "in-flight request was cancelled");
    const auto& failures = result.error().run.failures;
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(failures[1].in_teardown);
    EXPECT_EQ(failures[1].node_id, "slow");
    // The two budgets add up to 140 ms, with 10 ms left for clock rounding. The upper bound lies
    // below a single 2000 ms delay, so a delay that was not cut short would exceed it.
    EXPECT_GE(took, 130);
    EXPECT_LT(took, 1500);
}

// The deadline is checked before a node's edges are considered. Node x would have been skipped
// because the condition is false, yet it is recorded as a failed node, and the continue_ policy
// does not rescue it.
TEST(ChainBudgetTest, ANodeThatWouldStartAfterTheDeadlineFailsEvenIfItWouldBeSkipped) {
    Harness h;
    auto chain = chain_of({node("cond", K::condition, {{"expr", "false"}}), node("x", K::merge)},
                          {edge("cond", "x", "true")});
    // The main budget of 20 ms is shorter than the 40 ms pause that follows the start of "cond",
    // so the deadline has passed by the time x comes up.
    chain.settings = schema::ChainSettings{20, schema::NodeErrorPolicy::continue_, std::nullopt};
    // The pause before "cond" outlasts the budget; "cond" itself does not
    // suspend, so it still completes.
    const auto result = h.run(chain, ChainRunOptions{std::nullopt, {}, 40});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().run.outcome, ChainOutcome::timed_out);
    EXPECT_EQ(result.error().display(),
              "timed out: the chain's time budget ran out before node 'x' started");
    EXPECT_THAT(ran(result.error().run), ElementsAre("cond", "x"));
    EXPECT_FALSE(result.error().run.failures[0].continued);
}

// Once the deadline has passed during a send, the host's own error text is replaced by the
// time-out message. Neither the error edge nor the two continue_ policies apply, because carrying
// on would run past the budget.
TEST(ChainBudgetTest, TimeoutWhileSendingIgnoresErrorEdgesAndPolicies) {
    Harness h;
    h.host.on_send = [](const SendCall&,
                        Deadline deadline) -> std::expected<SendOutcome, EngineError> {
        // The deadline is optional and may be dereferenced here because this chain sets a main
        // budget. Sleeping right up to it makes the send return when the time is already used up.
        std::this_thread::sleep_until(*deadline);
        return std::unexpected(http_error("operation timed out"));
    };
    auto r = node("r", K::request);
    r.on_error = schema::NodeErrorPolicy::continue_;
    auto chain = chain_of({r, node("handler", K::merge)}, {edge("r", "handler", "error")});
    chain.settings = schema::ChainSettings{50, schema::NodeErrorPolicy::continue_, std::nullopt};
    const auto result = h.run(chain);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "timed out: the chain's time budget ran out while node 'r' was running; the "
              "in-flight request was cancelled");
    EXPECT_THAT(ran(result.error().run), ElementsAre("r"));
    EXPECT_FALSE(result.error().run.failures[0].continued);
}

TEST(ChainBudgetTest, AFailureJustBeforeTheDeadlineKeepsItsOwnErrorAndPolicy) {
    // The node fails 15 ms before the deadline: the deadline has not passed,
    // so the failure is the node's own and its error edge or policy decides.
    struct Case {
        const char* name;
        bool error_edge;
        std::optional<schema::NodeErrorPolicy> policy;
        Strings ran;
    };
    const Case cases[] = {
        {"error edge", true, std::nullopt, {"r", "handler"}},
        {"continue policy", false, schema::NodeErrorPolicy::continue_, {"r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = node("r", K::request);
        r.on_error = c.policy;
        auto chain = chain_of({r, node("handler", K::merge)},
                              {edge("r", "handler", c.error_edge ? "error" : "other")});
        chain.settings = schema::ChainSettings{200, std::nullopt, std::nullopt};
        const auto run_once = [&chain] {
            // A new Harness per attempt keeps a repeated run from seeing the events of the one
            // before it.
            Harness h;
            h.host.on_send = [](const SendCall&,
                                Deadline deadline) -> std::expected<SendOutcome, EngineError> {
                std::this_thread::sleep_until(*deadline - std::chrono::milliseconds(15));
                return std::unexpected(http_error("connection reset"));
            };
            return h.run(chain);
        };
        // A machine too busy to start the handler within those 15 ms passes
        // the deadline before it: that run cannot judge the failure, so it
        // is run again (a failure taken for the time-out reads otherwise).
        auto result = run_once();
        for (int again = 0; again < 4 && !result &&
                            result.error().display().ends_with("before node 'handler' started");
             ++again)
            result = run_once();
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(result->outcome, ChainOutcome::failed);
        EXPECT_THAT(ran(*result), ElementsAreArray(c.ran));
        ASSERT_EQ(result->failures.size(), 1u);
        EXPECT_TRUE(result->failures[0].continued);
        EXPECT_EQ(result->variables.at("error"), "HTTP request failed: connection reset");
    }
}

// Without settings the main region has no deadline but teardown still gets one, so cleanup cannot
// hang for ever by default. An explicit 0 removes the limit from either region.
TEST(ChainBudgetTest, NoSettingsMeansNoMainBudgetAndZeroMeansNone) {
    Harness h;
    std::vector<Deadline> seen;
    h.host.on_send = [&](const SendCall&,
                         Deadline deadline) -> std::expected<SendOutcome, EngineError> {
        // The host is handed the region's deadline with each send, so recording it shows the
        // budget in force. The main node sends first and fills seen[0], the teardown node seen[1].
        seen.push_back(deadline);
        return SendOutcome{response_with(200), std::nullopt};
    };
    auto teardown = node("t", K::request);
    teardown.region = schema::ChainRegion::teardown;
    auto chain = chain_of({node("m", K::request), teardown});
    ASSERT_TRUE(h.run(chain));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0]);
    ASSERT_TRUE(seen[1]);  // teardown: 30 s by default
    // The 5 seconds of slack allow for time that passes between the send and this check.
    EXPECT_GT(ms_between(Clock::now(), *seen[1]), 25000);
    chain.settings = schema::ChainSettings{0, std::nullopt, 0};
    // The same lambda appends to this vector in the second run, so the old entries must go or the
    // indexes below would read the first run's deadlines.
    seen.clear();
    ASSERT_TRUE(h.run(chain));
    EXPECT_FALSE(seen[0]);
    EXPECT_FALSE(seen[1]);
}

// The loop is cut to 1000 iterations of ten nodes each, which with the loop node itself makes
// 10001 steps, one more than the budget of 10000. The limit therefore strikes on the last node of
// the last iteration.
TEST(ChainBudgetTest, StepBudgetStopsARunawayLoop) {
    Harness h;
    std::vector<schema::ChainNode> nodes{node("loop", K::loop, {{"count", "5000"}})};
    std::vector<schema::ChainEdge> edges{edge("loop", "n0", "body")};
    for (int i = 0; i < 10; ++i) {
        nodes.push_back(node(fmt::format("n{}", i), K::merge));
        // Node n0 is entered through the loop's "body" port, and the others hang on the node
        // before them by plain edges, which still makes them part of the body.
        if (i > 0) edges.push_back(edge(fmt::format("n{}", i - 1), fmt::format("n{}", i)));
    }
    const auto result = h.run(chain_of(nodes, edges));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "extraction failed: chain exceeded the maximum step budget (possible runaway graph)");
    // The loop node takes step 1; 999 full iterations make 9991; the
    // 10001st step is node n9 of iteration 999.
    EXPECT_EQ(result.error().run.records.back().node_id, "n9");
    EXPECT_EQ(result.error().run.records.back().iteration, 999u);
    EXPECT_THAT(h.events.with("finish loop"), IsEmpty());
}

// A count that is missing or not a number means one iteration, a leading plus sign is accepted,
// and zero or a negative number means none. The "done" edge opens in all these cases, even when
// the body did not run.
TEST(ChainLoopTest, CountsAndTheIndexVariable) {
    struct Case {
        std::optional<std::string> count;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"3", {"body#0", "body#1", "body#2", "after"}},
        {"abc", {"body#0", "after"}},
        {std::nullopt, {"body#0", "after"}},
        {"+2", {"body#0", "body#1", "after"}},
        {"-1", {"after"}},
        {"0", {"after"}},
    };
    for (const auto& c : cases) {
        Harness h;
        schema::TextMap config;
        if (c.count) config["count"] = *c.count;
        const auto result = h.run(chain_of(
            {node("loop", K::loop, config), node("body", K::merge), node("after", K::merge)},
            {edge("loop", "body", "body"), edge("loop", "after", "done")}));
        ASSERT_TRUE(result);
        // The number after '#' is the iteration, counted from zero. The loop node is absent from
        // the list because a loop that finishes leaves events but no record of its own.
        EXPECT_EQ(ran(*result), c.expected) << c.count.value_or("<none>");
        if (c.count == "3") {
            // The index variable outlives the loop and keeps its last value, 2 for three
            // iterations.
            EXPECT_EQ(result->variables.at("index"), "2");
            EXPECT_THAT(h.events.with("finish loop"), ElementsAre("finish loop"));
            EXPECT_THAT(h.events.with("start loop"), ElementsAre("start loop"));
        }
    }
}

TEST(ChainLoopTest, AssertNodesReadTheResponseOfTheirOwnIterationAndNode) {
    // Assert nodes checking one response share its parsed body; a new
    // response (the next iteration's, another node's) is read afresh.
    Harness h;
    h.host.on_send = [](const SendCall& call, Deadline) -> std::expected<SendOutcome, EngineError> {
        // Each response carries a different value: the iteration number inside the loop and "last"
        // after it. A body kept from an earlier fetch would then not match, for instance "0" read
        // in iteration 1, where the check expects "1".
        const std::string n = call.node_id == "final" ? "last" : call.variables.at("index");
        return SendOutcome{response_with(200, R"({"n":")" + n + R"("})"), std::nullopt};
    };
    const auto body_is = [](std::string id, std::string expected) {
        auto check = node(std::move(id), K::assert_);
        // The expected value may hold a placeholder such as {{index}}, which is expanded when the
        // assert node runs and so follows the iteration.
        check.assertions = {{schema::AssertSource::body, "$.n", schema::AssertOp::eq, expected}};
        return check;
    };
    const auto result = h.run(
        chain_of({node("loop", K::loop, {{"count", "3"}}), node("fetch", K::request),
                  body_is("first", "{{index}}"), body_is("second", "{{index}}"),
                  node("final", K::request), body_is("third", "last")},
                 {edge("loop", "fetch", "body"), edge("fetch", "first"), edge("fetch", "second"),
                  edge("loop", "final", "done"), edge("final", "third")}));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_THAT(result->failures, IsEmpty());
    EXPECT_EQ(result->outcome, ChainOutcome::passed);
    EXPECT_THAT(ran(*result),
                ElementsAre("fetch#0", "first#0", "second#0", "fetch#1", "first#1", "second#1",
                            "fetch#2", "first#2", "second#2", "final", "third"));
}

// A count above the limit is cut down to 1000 without an error. With a single body node this takes
// 1001 steps, well inside the step budget, so the iteration limit is what ends the loop.
TEST(ChainLoopTest, ThousandIterationsAtMost) {
    Harness h;
    const auto result =
        h.run(chain_of({node("loop", K::loop, {{"count", "5000"}}), node("body", K::merge)},
                       {edge("loop", "body", "body")}));
    ASSERT_TRUE(result);
    // One record per body run gives exactly 1000, as the loop node adds none.
    EXPECT_EQ(result->records.size(), 1000u);
    EXPECT_EQ(result->variables.at("index"), "999");
}

// The list is read from the variable named by listVar, and each item is placed in itemVar before
// the body runs. With "ann" and "bob" the aggregate node collects both names and the index ends at
// 1.
TEST(ChainLoopTest, ListModeSetsItemsAndMissingListRunsNothing) {
    Harness h;
    h.environment.variables["names"] = R"(["ann", "bob"])";
    auto collect = node("collect", K::aggregate, {{"fromVar", "name"}, {"intoVar", "seen"}});
    const auto chain = chain_of(
        {node("loop", K::loop,
              {{"mode", "list"}, {"listVar", "names"}, {"itemVar", "name"}, {"indexVar", "i"}}),
         collect},
        {edge("loop", "collect", "body")});
    const auto result = h.run(chain);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->variables.at("seen"), R"(["ann","bob"])");
    EXPECT_EQ(result->variables.at("i"), "1");

    Harness missing;
    const auto none_run = missing.run(chain_of(
        {node("loop", K::loop, {{"mode", "list"}, {"listVar", "nope"}, {"itemVar", "name"}}),
         node("body", K::merge)},
        {edge("loop", "body", "body")}));
    ASSERT_TRUE(none_run);
    EXPECT_THAT(ran(*none_run), IsEmpty());
    // A loop without iterations sets neither the index nor the item, so later nodes cannot count
    // on either being there.
    EXPECT_FALSE(none_run->variables.contains("index"));
    EXPECT_FALSE(none_run->variables.contains("name"));

    // Without listVar the list is the empty text, not a variable that
    // happens to have the empty name.
    Harness unnamed;
    unnamed.environment.variables[""] = "a,b";
    const auto unnamed_run = unnamed.run(chain_of(
        {node("loop", K::loop, {{"mode", "list"}, {"itemVar", "name"}}), node("body", K::merge)},
        {edge("loop", "body", "body")}));
    ASSERT_TRUE(unnamed_run);
    EXPECT_THAT(ran(*unnamed_run), IsEmpty());
    EXPECT_FALSE(unnamed_run->variables.contains("name"));
}

// A record's iteration number belongs to the innermost loop, which is why cell#0 and cell#1 appear
// twice without telling the outer rounds apart. The inner loop node itself is numbered by the
// outer loop, giving "finish inner#0" and "finish inner#1".
TEST(ChainLoopTest, NestedLoopsCarryTheInnerIndexAndDoneEdgesRunOnceAfter) {
    Harness h;
    const auto chain =
        chain_of({node("outer", K::loop, {{"count", "2"}, {"indexVar", "o"}}),
                  node("inner", K::loop, {{"count", "2"}, {"indexVar", "i"}}), node("cell", K::set),
                  node("both", K::merge), node("end", K::merge)},
                 {edge("outer", "inner", "body"), edge("inner", "cell", "body"),
                  // "both" is reachable from the body and from "done": it runs after the loop.
                  edge("outer", "both", "body"), edge("outer", "both", "done"),
                  edge("outer", "end", "done")});
    const auto result = h.run(chain);
    ASSERT_TRUE(result);
    EXPECT_THAT(ran(*result), ElementsAre("cell#0", "cell#1", "cell#0", "cell#1", "both", "end"));
    EXPECT_THAT(h.events.with("finish inner"), ElementsAre("finish inner#0", "finish inner#1"));
}

// The first iteration expands the expression to "0 / x", which cannot be evaluated. With no policy
// set the region stops there: iterations 1 and 2 do not run, the "done" edge does not open, and
// the loop has no finish event.
TEST(ChainLoopTest, AFailingBodyNodeStopsTheLoopAndTheRegion) {
    Harness h;
    const auto result =
        h.run(chain_of({node("loop", K::loop, {{"count", "3"}}),
                        node("bad", K::math, {{"expr", "{{index}} / x"}}), node("after", K::merge)},
                       {edge("loop", "bad", "body"), edge("loop", "after", "done")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "extraction failed: math node 'bad': cannot evaluate '0 / x'");
    EXPECT_THAT(ran(result.error().run), ElementsAre("bad#0"));
    EXPECT_THAT(h.events.with("finish loop"), IsEmpty());
}

// A target ends the phase it belongs to, right after the target has run. With target b, node c is
// left out but t1 and t2 both run. With target t1 the main region runs to its end and teardown
// stops before t2, which is in teardown because t1 leads to it.
TEST(ChainTargetTest, TargetStopsThePhaseButTeardownRunsFully) {
    Harness h;
    auto t1 = node("t1", K::merge);
    t1.region = schema::ChainRegion::teardown;
    const auto chain = chain_of(
        {node("a", K::merge), node("b", K::merge), node("c", K::merge), t1, node("t2", K::merge)},
        {edge("a", "b"), edge("b", "c"), edge("t1", "t2")});
    const auto result = h.run(chain, ChainRunOptions{"b", {}, 0});
    ASSERT_TRUE(result);
    EXPECT_THAT(ran(*result), ElementsAre("a", "b", "t1", "t2"));

    Harness teardown_target;
    const auto stopped = teardown_target.run(chain, ChainRunOptions{"t1", {}, 0});
    ASSERT_TRUE(stopped);
    EXPECT_THAT(ran(*stopped), ElementsAre("a", "b", "c", "t1"));
}

// The target counts as reached when it is settled, whether it ran or was skipped. Node b is
// skipped because the condition is false, and the phase ends there. Node z, though its edge is
// open, appears neither as run nor as skipped.
TEST(ChainTargetTest, ASkippedTargetAlsoStopsThePhase) {
    Harness h;
    const auto chain = chain_of(
        {node("cond", K::condition, {{"expr", "false"}}), node("b", K::merge), node("z", K::merge)},
        {edge("cond", "b", "true"), edge("cond", "z", "false")});
    const auto result = h.run(chain, ChainRunOptions{"b", {}, 0});
    ASSERT_TRUE(result);
    EXPECT_THAT(ran(*result), ElementsAre("cond"));
    EXPECT_THAT(skipped(*result), ElementsAre("b"));
}

// After b1 runs in iteration 0 no further node is started, but the loop still counts through its
// remaining rounds. The index therefore reaches 2 and the loop reports its finish and its "done"
// edge, while b2, "done" and z do not run.
TEST(ChainTargetTest, TargetInsideALoopEndsEveryIteration) {
    Harness h;
    const auto chain =
        chain_of({node("loop", K::loop, {{"count", "3"}}), node("b1", K::merge),
                  node("b2", K::merge), node("done", K::merge), node("z", K::merge)},
                 {edge("loop", "b1", "body"), edge("b1", "b2"), edge("loop", "done", "done")});
    const auto result = h.run(chain, ChainRunOptions{"b1", {}, 0});
    ASSERT_TRUE(result);
    EXPECT_THAT(ran(*result), ElementsAre("b1#0"));
    EXPECT_THAT(h.events.with("finish loop"), ElementsAre("finish loop"));
    EXPECT_THAT(h.events.lines, ::testing::Contains("edge loop>done:done"));
    EXPECT_EQ(result->variables.at("index"), "2");
}

// Node b waits for c and c waits for b, so neither gets ready, and d waits behind them. Once
// nothing else can run, all three are recorded as failures. Node d gets one too, although it is
// not on the cycle itself.
TEST(ChainCycleTest, NodesOnACycleFailTheRunInsteadOfPassingSilently) {
    Harness h;
    const auto chain = chain_of(
        {node("a", K::merge), node("b", K::merge), node("c", K::merge), node("d", K::merge)},
        {edge("a", "b"), edge("b", "c"), edge("c", "b"), edge("c", "d")});
    const auto result = h.run(chain);
    // The cycle is reported through the outcome and the failures list, not as a returned error.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ChainOutcome::failed);
    // These records exist because the nodes failed, not because they were executed: ran also lists
    // nodes that have only an error.
    EXPECT_THAT(ran(*result), ElementsAre("a", "b", "c", "d"));
    ASSERT_EQ(result->failures.size(), 3u);
    EXPECT_EQ(result->failures[0].message, "node 'b' is on a cycle and never ran");
    EXPECT_EQ(result->failures[2].node_id, "d");
    EXPECT_EQ(result->records[1].error, "node 'b' is on a cycle and never ran");
}

// Node b is left unsettled here as well, but because the target stopped the phase. Unsettled nodes
// count as cycle failures only if the phase ran out of ready nodes by itself.
TEST(ChainCycleTest, NodesLeftBehindATargetAreNotCycleFailures) {
    Harness h;
    const auto result =
        h.run(chain_of({node("a", K::merge), node("b", K::merge)}, {edge("a", "b")}),
              ChainRunOptions{"a", {}, 0});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ChainOutcome::passed);
    EXPECT_THAT(result->failures, IsEmpty());
}

TEST(ChainPortsTest, OutputsDisabledMappedAndInputsStrictOrLenient) {
    Harness h;
    auto hidden = node("hidden", K::input, {{"var", "secret"}, {"value", "x"}});
    // With output disabled the node still runs, but its variable is not published.
    hidden.ports.edit().output_enabled = false;
    auto mapped = node("mapped", K::set);
    mapped.fields = {{"one", "1"}, {"two", "2"}};  // set writes through even with mappings
    mapped.ports.edit().outputs = {{"renamed", "<{{one}}>"}};
    auto transformed = node("zz", K::input, {{"var", "dropped"}, {"value", "v"}});
    // An output mapping replaces what an input node publishes. Its raw value "v" can be used in
    // the template, giving "v!", but "dropped" itself does not reach the chain's variables.
    transformed.ports.edit().outputs = {{"kept", "{{dropped}}!"}};
    const auto result = h.run(chain_of({hidden, mapped, transformed}));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->variables.contains("secret"));
    EXPECT_EQ(result->variables.at("renamed"), "<1>");
    EXPECT_EQ(result->variables.at("two"), "2");
    // The record holds the mapped outputs only, even though one and two were also written to the
    // variables. Index 1 is "mapped" because the three sources run in byte order: hidden, mapped,
    // zz.
    EXPECT_EQ(result->records[1].outputs, (engine::VariableMap{{"renamed", "<1>"}}));
    EXPECT_EQ(result->variables.at("kept"), "v!");
    EXPECT_FALSE(result->variables.contains("dropped"));

    for (const bool strict : {true, false}) {
        Harness ports;
        ports.host.strict = strict;
        auto in = node("in", K::merge);
        // No variable named who exists. A strict host makes the node fail on it, and a lenient one
        // keeps the placeholder as literal text in the port's value.
        in.ports.edit().inputs = {{"greeting", "hi {{who}}"}};
        const auto run = ports.run(chain_of({in}));
        if (strict) {
            ASSERT_FALSE(run);
            EXPECT_EQ(run.error().display(),
                      "unresolved variable {{who}} in node in port greeting — no earlier step "
                      "produced it");
        } else {
            ASSERT_TRUE(run);
            EXPECT_EQ(run->variables.at("greeting"), "hi {{who}}");
        }
    }
}

TEST(ChainRecordTest, DurationAndStartTimeCoverTheRun) {
    Harness h;
    // If the clock cannot be read, 0 is used and the start time check below holds for any
    // non-negative time.
    const auto before = unix_millis_now().value_or(0);
    const auto result = h.run(chain_of({node("d", K::delay, {{"ms", "30"}})}));
    ASSERT_TRUE(result);
    EXPECT_GE(result->started_at_ms, before);
    EXPECT_GE(result->duration_ms, 30u);
    EXPECT_GE(result->records[0].duration_ms, 30u);
}

}  // namespace
}  // namespace quorvel::engine::chain

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using K = schema::ChainNodeKind;

// Uses run_chain directly because the test needs its own observer, one that notes the time of each
// start and then passes the event on to the log. The expected lines fix the order around a node:
// start, finish, then its edges, open or closed, before the next node.
TEST(ChainEventsTest, OneRunInEventOrderWithThePauseAfterNodeStarted) {
    ScriptedHost host;
    std::vector<std::pair<std::string, Clock::time_point>> seen;
    EventLog log;
    auto observer = log.observer();
    ChainRunOptions options;
    // Long enough that no scheduling delay before the first node reads as a
    // pause there.
    options.pause_ms = 200;
    options.observer = [&](ChainEvent event) {
        if (const auto* started = std::get_if<NodeStarted>(&event)) {
            // The pointer refers into event, so the id has to be copied out before the event is
            // moved to the log's observer below.
            seen.emplace_back("start " + started->node_id, Clock::now());
        }
        observer(std::move(event));
    };
    auto cond = node("cond", K::condition, {{"expr", "1 == 1"}});
    const auto chain = chain_of({node("a", K::merge), cond, node("no", K::merge)},
                                {edge("a", "cond"), edge("cond", "no", "false")});
    const auto start = Clock::now();
    const auto result = run_chain(host, chain, {}, schema::Environment{"dev", {}}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "chain start 3", "start a", "finish a", "edge a>cond", "start cond",
                             "finish cond", "closed cond>no:false", "skip no", "chain end"}));
    ASSERT_EQ(seen.size(), 2u);
    // Each pause follows its NodeStarted; the skipped node gets none.
    EXPECT_LT(ms_between(start, seen[0].second), 150);
    // The pause of "a" lies between the two starts. Had it come before NodeStarted, the first
    // start would have been seen after 200 ms or more, above the 150 ms limit.
    EXPECT_GE(ms_between(seen[0].second, seen[1].second), 200);
    // Two started nodes with a pause of 200 ms each give at least 400 ms.
    EXPECT_GE(result->duration_ms, 400u);
    EXPECT_LT(result->duration_ms, 5000u);
}

}  // namespace
}  // namespace quorvel::engine::chain

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using K = schema::ChainNodeKind;

// Each loop sits in the body of the one before it, and a nested loop deepens the call stack. Loops
// l0000 to l0063 fill the 64 allowed levels, so l0064, the 65th, is refused. With a count of 1 the
// steps stay far below the step budget, which leaves the depth limit as the cause.
TEST(ChainBudgetTest, DeeplyNestedLoopsAreRefusedBeforeTheStackRunsOut) {
    ScriptedHost host;
    std::vector<schema::ChainNode> nodes;
    std::vector<schema::ChainEdge> edges;
    for (int i = 0; i < 200; ++i) {
        nodes.push_back(node(fmt::format("l{:04}", i), K::loop, {{"count", "1"}}));
        if (i > 0)
            edges.push_back(edge(fmt::format("l{:04}", i - 1), fmt::format("l{:04}", i), "body"));
    }
    const auto result = run_chain(host, chain_of(nodes, edges), {}, schema::Environment{"dev", {}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "extraction failed: loop node 'l0064' nests loops deeper than 64 levels");
    // A loop that fails does leave a record, unlike one that finishes, so the refused node can be
    // found at the end of the records.
    EXPECT_EQ(result.error().run.records.back().node_id, "l0064");
}

}  // namespace
}  // namespace quorvel::engine::chain
