#pragma once
// Contract changes as the report gives them.

#include <string_view>
#include <vector>

#include "quorvel/engine/report/report.hpp"
#include "quorvel/engine/spec/contract.hpp"

namespace quorvel::engine::report {

// The report form of one change, for the provider named `spec`.
DriftFinding drift_finding(std::string_view spec, const spec::SchemaChange& change);
std::vector<DriftFinding> drift_findings(std::string_view spec,
                                         const std::vector<spec::SchemaChange>& changes);

}  // namespace quorvel::engine::report
