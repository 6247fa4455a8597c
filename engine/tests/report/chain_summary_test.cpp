/*
 * Runs one hand-made chain run through summarize twice, once as a constant and once handed over by
 * move, and expects the same plain facts from both. sample_run and expect_sample_facts are a pair:
 * a value changed in one has to change in the other. The second test also watches who still owns
 * the response.
 */
#include "quorvel/engine/report/chain_summary.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::engine::chain {
namespace {

using report::summarize;

ChainRun sample_run() {
    ChainRun run;
    run.outcome = ChainOutcome::timed_out;
    run.duration_ms = 12;
    run.failures = {NodeFailure{"a", "boom", schema::ChainNodeKind::assert_, true, true}};
    EngineResponse response;
    response.status = 201;
    response.body = "{}";
    // The note carries its own 401 beside the response's 201, so a summary that took the wrong
    // status would be noticed.
    response.reauth = ReauthNote{"oauth", std::nullopt, std::nullopt, 5, 401, true};
    NodeRecord record;
    record.node_id = "a";
    record.kind = schema::ChainNodeKind::assert_;
    record.iteration = 2;
    record.response = std::make_shared<const EngineResponse>(response);
    record.error = "boom";
    record.logs = {"line"};
    record.assertions = {check::AssertionResult{"status", "201", "200", "status: no", false}};
    record.duration_ms = 3;
    record.flaky = true;
    record.in_teardown = true;
    // The list copies the record, so two records share the response for a moment. The local one
    // dies on return, which leaves the run as sole owner; the release test depends on that.
    run.records = {record};
    return run;
}

void expect_sample_facts(const report::ChainRunSummary& summary) {
    EXPECT_EQ(summary.outcome, report::ChainOutcome::timed_out);
    EXPECT_EQ(summary.failure_count, 1u);
    EXPECT_EQ(summary.duration_ms, 12u);
    // A fatal assertion leaves only this helper, not the test that called it. It is needed here
    // because the next line indexes the first record.
    ASSERT_EQ(summary.records.size(), 1u);
    const auto& node = summary.records[0];
    EXPECT_EQ(node.node_id, "a");
    EXPECT_EQ(node.kind, "assert");
    EXPECT_EQ(node.iteration, 2u);
    EXPECT_TRUE(node.teardown && node.flaky && !node.skipped);
    ASSERT_TRUE(node.response);
    EXPECT_EQ(node.response->status, 201);
    EXPECT_EQ(node.response->body, "{}");
    EXPECT_EQ(node.response->reauthenticated_by, "oauth");
    ASSERT_EQ(node.assertions.size(), 1u);
    EXPECT_EQ(node.assertions[0].label, "status");
    EXPECT_EQ(node.assertions[0].actual, "201");
    EXPECT_EQ(node.assertions[0].expected, "200");
    EXPECT_EQ(node.assertions[0].message, "status: no");
    EXPECT_EQ(node.error, "boom");
    EXPECT_EQ(node.log_lines, std::vector<std::string>{"line"});
    EXPECT_EQ(node.duration_ms, 3u);
}

TEST(ChainSummaryTest, CarriesEveryFactTheReportReads) {
    const ChainRun run = sample_run();
    expect_sample_facts(summarize(run));
}

// A run handed over gives the same summary and lets its responses go.
TEST(ChainSummaryTest, AHandedOverRunGivesTheSameFactsAndReleasesItsResponses) {
    ChainRun run = sample_run();
    // A weak pointer observes the response without keeping it alive, and has to be taken before
    // the move empties the run.
    const std::weak_ptr<const EngineResponse> response = run.records[0].response;
    expect_sample_facts(summarize(std::move(run)));
    // The temporary summary is gone by now, but run is still in scope, so this holds only if the
    // handed-over records were really given up.
    EXPECT_TRUE(response.expired());
}

}  // namespace
}  // namespace quorvel::engine::chain
