/*
 * Builds small chain run summaries by hand, turns them into report suites and compares names,
 * outcomes, captured output and properties with exact values. The tests share no state: redaction,
 * the size limit and body capture come in through the options that options_hiding makes for a
 * call. Together they fix an order of precedence for a node: skipping outranks everything else,
 * assertion results outrank the node's own error, and an error outranks a pass. The closing test
 * adds a finished suite to a run report.
 */
#include "quorvel/engine/report/chain_suite.hpp"

#include <gtest/gtest.h>

namespace quorvel::engine::report {
namespace {

// The defaults keep the size limit and body capture out of the way, so a test names them only when
// it is about them. The return fills the options by position: secrets, limit, capture.
ReportOptions options_hiding(std::vector<std::string> secrets, std::size_t limit = 8192,
                             BodyCapture capture = BodyCapture::on_failure) {
    return {std::move(secrets), limit, capture};
}

TEST(SuiteFromChainTest, NamesCasesAfterNodesIterationsAndTeardown) {
    // The first record leaves its iteration unset and keeps its bare name, while iteration 2 adds
    // " [iteration 2]". Teardown shows in the classname, not in the name. The suite takes the
    // run's own 40 ms and not the 12 + 3 ms of its cases, so time spent between nodes is not lost.
    ChainRunSummary run{.records = {{.node_id = "login", .kind = "request", .duration_ms = 12},
                                    {.node_id = "cleanup",
                                     .iteration = 2,
                                     .teardown = true,
                                     .kind = "request",
                                     .duration_ms = 3}},
                        .duration_ms = 40};
    const ReportSuite suite = ReportSuite::from_chain("smoke", run, options_hiding({}));

    ASSERT_EQ(suite.cases.size(), 2u);
    EXPECT_EQ(suite.cases[0].name, "login");
    EXPECT_EQ(suite.cases[0].classname, "smoke");
    EXPECT_EQ(suite.cases[0].duration_ms, 12u);
    EXPECT_EQ(suite.cases[0].outcome, CaseOutcome{Passed{}});
    EXPECT_EQ(suite.cases[1].name, "cleanup [iteration 2]");
    EXPECT_EQ(suite.cases[1].classname, "smoke.teardown");
    EXPECT_EQ(suite.duration_ms, 40u);
    EXPECT_EQ(suite.properties, (PropertyMap{{"quorvel.status", "passed"}}));
}

TEST(SuiteFromChainTest, SkippedNodeGivesOneBareSkippedCase) {
    // Fills nearly every field a record can carry, so that anything leaking past the skip shows
    // up. The comparison covers the whole case: 99 ms becomes 0, and the flaky flag, kind,
    // response, logs, assertion and error leave no property, output or extra case behind.
    ChainRunSummary run{.records = {{.node_id = "branch",
                                     .skipped = true,
                                     .flaky = true,
                                     .kind = "request",
                                     .response = ResponseSummary{200, "body", "idp"},
                                     .log_lines = {"log"},
                                     .assertions = {{.label = "status"}},
                                     .error = "boom",
                                     .duration_ms = 99}}};
    const ReportSuite suite = suite_from_chain("c", run, options_hiding({}));
    ASSERT_EQ(suite.cases.size(), 1u);
    EXPECT_EQ(suite.cases[0], (ReportCase{.name = "branch",
                                          .classname = "c",
                                          .duration_ms = 0,
                                          .outcome = Skipped{std::string(kSkippedBranchReason)}}));
}

TEST(SuiteFromChainTest, AssertionResultsReplaceTheNodeCase) {
    // Three assertions and an error give exactly three cases: the error adds none. An assertion
    // without a message passes, and one with a message fails. The secret stands in both a message
    // and an actual value, because both are copied into the report and both must be redacted.
    NodeSummary node{
        .node_id = "check",
        .flaky = true,
        .kind = "assert",
        .response = ResponseSummary{.status = 401, .body = "{}", .reauthenticated_by = "okta"},
        .assertions = {{.label = "status", .actual = "200", .expected = "200"},
                       {.label = "token",
                        .actual = "hunter2",
                        .message = "expected hunter2 to be absent"},
                       {.label = "header", .message = "missing"}},
        .error = "an error the assertions outrank",
        .duration_ms = 7};
    ChainRunSummary run{.records = {node}, .failure_count = 2, .outcome = ChainOutcome::failed};
    const ReportSuite suite = suite_from_chain("c", run, options_hiding({"hunter2"}));

    ASSERT_EQ(suite.cases.size(), 3u);
    const PropertyMap properties{{"quorvel.flaky", "true"},
                                 {"quorvel.httpStatus", "401"},
                                 {"quorvel.kind", "assert"},
                                 {"quorvel.reauthenticated", "okta"}};
    // Each assertion case repeats the node's properties, yet has a duration of 0. Repeating the
    // node's 7 ms would count it three times.
    for (const auto& c : suite.cases) {
        EXPECT_EQ(c.properties, properties);
        EXPECT_EQ(c.duration_ms, 0u);
    }
    EXPECT_EQ(suite.cases[0].name, "check · status");
    EXPECT_EQ(suite.cases[0].outcome, CaseOutcome{Passed{}});
    EXPECT_EQ(suite.cases[1].outcome,
              CaseOutcome(Failed{"expected <redacted> to be absent",
                                 "token\nexpected: —\nactual:   <redacted>"}));
    // Absent values are spelled differently: a missing expected value prints as a dash, a missing
    // actual value as "(not present)".
    EXPECT_EQ(suite.cases[2].outcome,
              CaseOutcome(Failed{"missing", "header\nexpected: —\nactual:   (not present)"}));
    EXPECT_EQ(suite.properties,
              (PropertyMap{{"quorvel.failures", "2"}, {"quorvel.status", "failed"}}));
}

TEST(SuiteFromChainTest, ErroredNodeCutsTheDetailButNotTheMessage) {
    // Redaction must come before the cut. The raw error has 10 + 100 = 110 bytes; replacing abc by
    // <redacted> makes it 117, and a limit of 20 leaves 97, the number expected below. Cutting
    // first would give 90, and could split a secret so that its remaining part is no longer
    // recognised.
    const std::string long_error = "token=abc " + std::string(100, 'x');
    ChainRunSummary run{.records = {{.node_id = "call", .kind = "request", .error = long_error}},
                        .outcome = ChainOutcome::timed_out};
    const ReportSuite suite = suite_from_chain("c", run, options_hiding({"abc"}, 20));

    const std::string redacted = "token=<redacted> " + std::string(100, 'x');
    ASSERT_EQ(suite.cases.size(), 1u);
    // get_if gives null when the case holds another outcome, so the assertion after it has to stop
    // the test before the pointer is read.
    const auto* errored = std::get_if<Errored>(&suite.cases[0].outcome);
    ASSERT_NE(errored, nullptr);
    EXPECT_EQ(errored->message, redacted);
    EXPECT_EQ(errored->detail, redacted.substr(0, 20) + "…\n[97 more bytes truncated]");
    EXPECT_EQ(suite.properties.at("quorvel.status"), "timedOut");
}

struct CaptureCase {
    const char* label;
    BodyCapture capture;
    bool errored;
    std::vector<std::string> logs;
    std::string expected;
};

class CapturedOutputTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CapturedOutputTest, AppendsTheBodyOnlyWhenAsked) {
    const auto& c = GetParam();
    NodeSummary node{.node_id = "n",
                     .kind = "request",
                     .response = ResponseSummary{.status = 500, .body = "body key=SECRET"},
                     .log_lines = c.logs};
    // The error alone decides whether the case counts as a failure here. The status of 500 is the
    // same in all rows and does not trigger on_failure, as the on_failure_passed row shows.
    if (c.errored) node.error = "failed";
    const ReportSuite suite =
        suite_from_chain("c", {.records = {node}}, options_hiding({"SECRET"}, 8192, c.capture));
    EXPECT_EQ(suite.cases.at(0).system_out, c.expected);
}

// The rows cross the capture mode with the node's result. Logs are joined by newlines and kept in
// every mode; the body follows after one more newline, which is left out when there are no logs,
// as in on_failure_no_logs. Labels become part of the test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapturedOutputTest,
    ::testing::Values(
        CaptureCase{"never", BodyCapture::never, true, {"a", "b"}, "a\nb"},
        CaptureCase{"on_failure_passed", BodyCapture::on_failure, false, {"a"}, "a"},
        CaptureCase{
            "on_failure_errored", BodyCapture::on_failure, true, {"a"}, "a\nbody key=<redacted>"},
        CaptureCase{"on_failure_no_logs", BodyCapture::on_failure, true, {}, "body key=<redacted>"},
        CaptureCase{"always",
                    BodyCapture::always,
                    false,
                    {"log SECRET"},
                    "log <redacted>\nbody key=<redacted>"},
        CaptureCase{"nothing", BodyCapture::never, false, {}, ""}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(SuiteFromChainTest, RunWithoutRecordsStillCarriesItsStatus) {
    // A default summary counts as passed, and its suite has no failures property: the exact map
    // comparison would reject a count of 0.
    const ReportSuite suite = suite_from_chain("empty", {}, options_hiding({}));
    EXPECT_TRUE(suite.cases.empty());
    EXPECT_EQ(suite.properties, (PropertyMap{{"quorvel.status", "passed"}}));
}

TEST(RunReportTest, WithSuiteAddsDurations) {
    RunReport report{.duration_ms = 5};
    // with_suite is called on a moved report and its result assigned back, so the report must not
    // be read in between. The durations add up: 5 + 7 = 12.
    report = std::move(report).with_suite(ReportSuite{.name = "s", .duration_ms = 7});
    EXPECT_EQ(report.duration_ms, 12u);
    ASSERT_EQ(report.suites.size(), 1u);
    EXPECT_EQ(report.report_version, 1u);
}

}  // namespace
}  // namespace quorvel::engine::report
