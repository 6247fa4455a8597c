#include "quorvel/engine/report/chain_summary.hpp"

#include <type_traits>
#include <utility>

#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::report {
namespace {

// A member of the record as the summary takes it: moved out of a run that is
// handed over, copied from one that is only read.
template <typename Record, typename Member>
decltype(auto) take(Member& member) {
    if constexpr (std::is_lvalue_reference_v<Record>) {
        return std::as_const(member);
    } else {
        return std::move(member);
    }
}

template <typename Record>
report::NodeSummary node_summary(Record&& record) {
    report::NodeSummary node;
    node.node_id = take<Record>(record.node_id);
    node.iteration = record.iteration;
    node.teardown = record.in_teardown;
    node.skipped = record.skipped;
    node.flaky = record.flaky;
    node.kind = std::string(schema::name_of(record.kind));
    if (record.response) {
        std::optional<std::string> reauthenticated_by;
        if (record.response->reauth) reauthenticated_by = record.response->reauth->provider;
        // A handed-over run lets each response go once it is summarized, so
        // the whole run's responses and their summaries are never all held;
        // a response no one else shares gives its body up rather than have
        // it copied. (The run's responses are made mutable and only shared
        // as const.)
        bool sole = false;
        if constexpr (!std::is_lvalue_reference_v<Record>) sole = record.response.use_count() == 1;
        std::string body = sole ? std::move(const_cast<EngineResponse&>(*record.response).body)
                                : std::string(record.response->body);
        node.response = report::ResponseSummary{record.response->status, std::move(body),
                                                std::move(reauthenticated_by)};
        if constexpr (!std::is_lvalue_reference_v<Record>) record.response.reset();
    }
    node.log_lines = take<Record>(record.logs);
    node.assertions.reserve(record.assertions.size());
    for (auto& assertion : record.assertions) {
        node.assertions.push_back(report::AssertionSummary{
            take<Record>(assertion.label), take<Record>(assertion.actual),
            take<Record>(assertion.expected), take<Record>(assertion.message)});
    }
    node.error = take<Record>(record.error);
    node.duration_ms = record.duration_ms;
    return node;
}

template <typename Run>
report::ChainRunSummary summary_of(Run&& run) {
    report::ChainRunSummary summary;
    summary.failure_count = run.failures.size();
    summary.duration_ms = run.duration_ms;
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
    for (auto& record : run.records) {
        if constexpr (std::is_lvalue_reference_v<Run>) {
            summary.records.push_back(node_summary(std::as_const(record)));
        } else {
            summary.records.push_back(node_summary(std::move(record)));
        }
    }
    return summary;
}

}  // namespace

ChainRunSummary summarize(const chain::ChainRun& run) {
    return summary_of(run);
}

ChainRunSummary summarize(chain::ChainRun&& run) {
    return summary_of(std::move(run));
}

}  // namespace quorvel::engine::report
