/*
 * Builds small reports that differ only in their outcomes, checks the exit code exit_status
 * derives from them, and pins the number behind each listed code.
 */
#include "outcome/exit_status.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace quorvel::runner {
namespace {

using namespace engine::report;

// Each inner list becomes one suite, so {{}, {}} is a report with two suites and no cases, while
// RunReport{} has no suites at all. The names are fillers that no check reads.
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
    EXPECT_EQ(exit_status(RunReport{}), ExitCode::success);
    EXPECT_EQ(exit_status(with_outcomes({{}, {}})), ExitCode::success);
    EXPECT_EQ(exit_status(with_outcomes({{Passed{}, Skipped{"r"}}})), ExitCode::success);
    // An error beside a passed case is enough for errored; with a skip in its place, the line
    // above stays at success.
    EXPECT_EQ(exit_status(with_outcomes({{Passed{}, Errored{"m", "d"}}})), ExitCode::errored);
    EXPECT_EQ(exit_status(with_outcomes({{Failed{"m", "d"}}})), ExitCode::failed);
    // A later failure outranks an earlier error, across suites too.
    EXPECT_EQ(exit_status(with_outcomes({{Errored{"m", "d"}}, {Passed{}, Failed{"m", "d"}}})),
              ExitCode::failed);
}

// CI scripts branch on these numbers, so a renumbering is a breaking change
// whatever the names say.
TEST(ExitCodeTest, KeepsTheNumbersScriptsRelyOn) {
    const std::pair<ExitCode, int> codes[] = {
        {ExitCode::success, 0},   {ExitCode::failed, 1},  {ExitCode::usage, 2},
        {ExitCode::workspace, 3}, {ExitCode::errored, 4}, {ExitCode::auth, 5},
        {ExitCode::contract, 6},  {ExitCode::timeout, 7}, {ExitCode::interrupted, 130},
    };
    for (const auto& [code, number] : codes)
        EXPECT_EQ(std::to_underlying(code), number);
}

}  // namespace
}  // namespace quorvel::runner
