/*
 * Checks how the outcome of one request becomes a run report holding one suite. Each test starts
 * from the same base input, adds a response or an error and perhaps assertions, then reads back
 * names, durations, outcomes and properties. The request itself yields the first case, and
 * assertions add further cases once a response has arrived. Values listed as secrets must come out
 * masked in error texts, assertion messages and body excerpts.
 */
#include "run/request_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::runner::run {
namespace {

namespace report = engine::report;

// Leaves response, error, assertions and auth unset, so each test supplies just what it is about.
// The measured 12 ms differs from the 7 ms a response reports below, which makes it visible which
// of the two a duration was taken from.
RequestReportInput base_input() {
    RequestReportInput input;
    input.collection_text = "shop.yaml";
    input.request_name = "get-order";
    input.collection_name = "shop";
    input.started_at_unix_ms = 1000;
    input.measured_ms = 12;
    input.secrets = {"s3cret"};
    return input;
}

TEST(RequestReport, AResponseOfAnyStatusPassesTheRequestCase) {
    auto input = base_input();
    input.outcome.response = RequestOutcome::Response{500, 7, "{}"};
    input.auth.provider = "idp";
    const auto run = request_report(input);
    EXPECT_EQ(run.name, "shop.yaml::get-order");
    EXPECT_EQ(run.started_at_unix_ms, 1000u);
    EXPECT_EQ(run.duration_ms, 12u);  // the measured duration, counted once
    ASSERT_EQ(run.suites.size(), 1u);
    const auto& suite = run.suites[0];
    EXPECT_EQ(suite.name, "shop::get-order");
    ASSERT_EQ(suite.cases.size(), 1u);
    const auto& c = suite.cases[0];
    EXPECT_EQ(c.name, "get-order");
    EXPECT_EQ(c.classname, "shop::get-order");
    EXPECT_EQ(c.duration_ms, 7u);  // the response's own duration
    EXPECT_EQ(c.outcome, report::CaseOutcome{report::Passed{}});
    EXPECT_EQ(c.properties,
              (report::PropertyMap{{"quorvel.authProvider", "idp"}, {"quorvel.status", "500"}}));
}

TEST(RequestReport, AFailedSendIsOneErroredCaseWithoutAssertions) {
    auto input = base_input();
    input.outcome.error = "HTTP request failed: refused for s3cret";
    // An assertion is supplied, yet one case is expected: with no response there is nothing to
    // judge, so it must appear neither as passed nor as failed.
    input.assertions = {{"status eq 200", std::nullopt, "200", "never sent"}};
    const auto run = request_report(input);
    // The list hands out each suite as a value: hold it before reading its cases.
    const auto suite = run.suites[0];
    ASSERT_EQ(suite.cases.size(), 1u);
    const auto& c = suite.cases[0];
    EXPECT_EQ(c.duration_ms, 12u);
    EXPECT_TRUE(c.properties.empty());
    const report::CaseOutcome errored =
        report::Errored{"HTTP request failed: refused for <redacted>", ""};
    EXPECT_EQ(c.outcome, errored);
}

TEST(RequestReport, FailedAssertionsCarryTheRedactedCutBody) {
    auto input = base_input();
    // 9013 bytes in all, long enough for the detail to be cut. The secret sits near the start so
    // that it falls in the part that is kept and has to be masked there.
    std::string body = "token s3cret " + std::string(9000, 'x');
    input.outcome.response = RequestOutcome::Response{200, 3, body};
    input.auth.provider = "idp";
    input.auth.sender = "alice";
    input.assertions = {{"status eq 200", "200", "200", std::nullopt},
                        {"body.$.token eq x", "s3cret", "x", "expected \"x\", got \"s3cret\""}};
    const auto run = request_report(input);
    const auto suite = run.suites[0];
    const auto& cases = suite.cases;
    // One case for the request, then one per assertion in input order: 1 + 2 = 3.
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0].properties.at("quorvel.sender"), "alice");
    EXPECT_EQ(cases[1].name, "status eq 200");
    EXPECT_EQ(cases[1].outcome, report::CaseOutcome{report::Passed{}});
    EXPECT_EQ(cases[1].duration_ms, 0u);
    const auto* failed = std::get_if<report::Failed>(&cases[2].outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "expected \"x\", got \"<redacted>\"");
    EXPECT_TRUE(failed->detail.starts_with("token <redacted> xxx"));
    EXPECT_NE(failed->detail.find("more bytes truncated]"), std::string::npos);
    EXPECT_EQ(cases[2].classname, "shop::get-order");
}

}  // namespace
}  // namespace quorvel::runner::run
