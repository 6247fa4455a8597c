/*
 * Turns schema changes into report findings, one per change and in the same order, duplicates
 * included. drift_findings reserves the full size and calls drift_finding for each, which stores
 * the spec name and the rule's id as strings of its own.
 */
#include "quorvel/engine/report/drift_findings.hpp"

#include <string>

namespace quorvel::engine::report {

DriftFinding drift_finding(std::string_view spec, const spec::SchemaChange& change) {
    return {.spec = std::string(spec),
            .rule = std::string(spec::rule_id(change.rule)),
            .breaking = change.breaking,
            .operation = change.operation,
            .field = change.field,
            .message = change.message};
}

std::vector<DriftFinding> drift_findings(std::string_view spec,
                                         const std::vector<spec::SchemaChange>& changes) {
    std::vector<DriftFinding> out;
    out.reserve(changes.size());
    for (const spec::SchemaChange& c : changes)
        out.push_back(drift_finding(spec, c));
    return out;
}

}  // namespace quorvel::engine::report
