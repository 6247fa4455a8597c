#include "quorvel/runner/exit_status.hpp"

#include <gtest/gtest.h>

namespace quorvel::runner {
namespace {

using namespace engine::report;

RunReport with_outcomes(std::vector<std::vector<CaseOutcome>> suites) {
    RunReport report;
    for (auto& outcomes : suites) {
        ReportSuite suite{.name = "s"};
        for (auto& outcome : outcomes)
            suite.cases.push_back({.name = "c", .outcome = outcome});
        report.suites.push_back(std::move(suite));
    }
    return report;
}

TEST(ExitStatusTest, FollowsTheCases) {
    EXPECT_EQ(exit_status(RunReport{}), 0);
    EXPECT_EQ(exit_status(with_outcomes({{}, {}})), 0);
    EXPECT_EQ(exit_status(with_outcomes({{Passed{}, Skipped{"r"}}})), 0);
    EXPECT_EQ(exit_status(with_outcomes({{Passed{}, Errored{"m", "d"}}})), 4);
    EXPECT_EQ(exit_status(with_outcomes({{Failed{"m", "d"}}})), 1);
    // A later failure outranks an earlier error, across suites too.
    EXPECT_EQ(exit_status(with_outcomes({{Errored{"m", "d"}}, {Passed{}, Failed{"m", "d"}}})), 1);
}

}  // namespace
}  // namespace quorvel::runner
