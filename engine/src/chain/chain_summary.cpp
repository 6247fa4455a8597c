/*
 * Copies a finished chain run into the report's own types, leaving the run unchanged. Records keep
 * their order, and each becomes one node summary, so a node run in several iterations appears once
 * for each record.
 */
#include "quorvel/engine/chain/chain_summary.hpp"

#include "quorvel/schema/enums.hpp"

namespace quorvel::engine::chain {

report::ChainRunSummary summarize(const ChainRun& run) {
    report::ChainRunSummary summary;
    // Counts the failure list, not the records that carry an error.
    summary.failure_count = run.failures.size();
    summary.duration_ms = run.duration_ms;
    // The two enums are separate types, so they are matched by name rather than cast; a new
    // outcome needs a case here.
    switch (run.outcome) {
        case ChainOutcome::passed:
            summary.outcome = report::ChainOutcome::passed;
            break;
        case ChainOutcome::failed:
            summary.outcome = report::ChainOutcome::failed;
            break;
        case ChainOutcome::timed_out:
            summary.outcome = report::ChainOutcome::timed_out;
            break;
    }
    summary.records.reserve(run.records.size());
    for (const auto& record : run.records) {
        report::NodeSummary node;
        node.node_id = record.node_id;
        node.iteration = record.iteration;
        node.teardown = record.in_teardown;
        node.skipped = record.skipped;
        node.flaky = record.flaky;
        node.kind = std::string(schema::name_of(record.kind));
        // Without a response the summary's field stays unset, which differs from a response with
        // an empty body.
        if (record.response) {
            std::optional<std::string> reauthenticated_by;
            // The provider is filled in only when the response carries reauthentication details.
            if (record.response->reauth) reauthenticated_by = record.response->reauth->provider;
            node.response = report::ResponseSummary{record.response->status, record.response->body,
                                                    std::move(reauthenticated_by)};
        }
        node.log_lines = record.logs;
        for (const auto& assertion : record.assertions) {
            node.assertions.push_back(report::AssertionSummary{
                assertion.label, assertion.actual, assertion.expected, assertion.message});
        }
        node.error = record.error;
        node.duration_ms = record.duration_ms;
        summary.records.push_back(std::move(node));
    }
    return summary;
}

}  // namespace quorvel::engine::chain
