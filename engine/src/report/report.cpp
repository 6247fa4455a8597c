/*
 * Names case outcomes and builds up a run report by chained calls, each of which takes the report
 * as an rvalue and moves it on to the next.
 */
#include "quorvel/engine/report/report.hpp"

#include <fmt/format.h>

namespace quorvel::engine::report {

std::string_view outcome_kind(const CaseOutcome& outcome) {
    // Indexed by the variant's alternative, so the order must match that of CaseOutcome.
    static constexpr std::string_view kinds[] = {"passed", "failed", "errored", "skipped"};
    return kinds[outcome.index()];
}

RunReport RunReport::with_suite(ReportSuite suite) && {
    duration_ms += suite.duration_ms;
    suites.push_back(std::move(suite));
    return std::move(*this);
}

RunReport RunReport::with_spec(ReportSpec spec) && {
    specs.push_back(std::move(spec));
    return std::move(*this);
}

RunReport RunReport::with_drift(std::vector<DriftFinding> findings) && {
    for (auto& finding : findings)
        drift.push_back(std::move(finding));
    return std::move(*this);
}

std::string ReportError::display() const {
    return fmt::format("could not render the report: {}", text);
}

}  // namespace quorvel::engine::report
