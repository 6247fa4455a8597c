/*
 * Turns a finished chain run into a report suite: a node gives one case, or one case per assertion
 * when it ran and has assertions. suite_from_chain walks the records in order, gathers each node's
 * properties and captured text once, and shares them among that node's cases. Logs, response
 * bodies, assertion messages and errors pass through one Redactor built from the options' secrets.
 * The suite's duration, status and failure count come from the run itself, not from adding up the
 * cases.
 */
#include "quorvel/engine/report/chain_suite.hpp"

#include <fmt/format.h>

#include "quorvel/engine/report/redaction.hpp"

namespace quorvel::engine::report {
namespace {

// Between a node's name and an assertion's label in the assertion's case name.
constexpr std::string_view kAssertionJoin = " · ";

PropertyMap node_properties(const NodeSummary& node) {
    // Each key once, so each is placed straight with its value.
    PropertyMap properties;
    properties.try_emplace("quorvel.kind", node.kind);
    if (node.response) {
        properties.try_emplace("quorvel.httpStatus",
                               fmt::format_int(node.response->status).c_str());
        if (node.response->reauthenticated_by) {
            properties.try_emplace("quorvel.reauthenticated", *node.response->reauthenticated_by);
        }
    }
    if (node.flaky) properties.try_emplace("quorvel.flaky", "true");
    return properties;
}

bool wants_body(const NodeSummary& node, BodyCapture capture) {
    if (!node.response || node.response->body.empty()) return false;
    switch (capture) {
        case BodyCapture::never:
            return false;
        // Decided by the node's own error alone; the assertions are not consulted.
        case BodyCapture::on_failure:
            return node.error.has_value();
        case BodyCapture::always:
            return true;
    }
    // Reached only by a value outside the enumerators, for which no body is captured.
    return false;
}

std::string captured_output(const NodeSummary& node, const ReportOptions& options,
                            const Redactor& redactor) {
    std::string text;
    for (std::size_t i = 0; i < node.log_lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += node.log_lines[i];
    }
    if (wants_body(node, options.capture_body)) {
        // The separator is needed only after log text: lines "a" and "b" with body "{}" give
        // "a\nb\n{}", while a body alone starts without an empty line.
        if (!text.empty()) text += '\n';
        text += node.response->body;
    }
    if (text.empty()) return text;
    // Redaction comes before the cut. The other way round, a secret split at the byte limit would
    // no longer match and its first part would stay in the report.
    return truncate_text(redactor.redact(text), options.max_text_bytes);
}

// Takes the texts and properties by value: the last case of a node is given
// them to keep, the ones before it copies.
ReportCase assertion_case(const std::string& case_name, std::string classname,
                          const AssertionSummary& assertion, std::string system_out,
                          PropertyMap properties, const Redactor& redactor) {
    std::string name;
    name.reserve(case_name.size() + kAssertionJoin.size() + assertion.label.size());
    name.append(case_name).append(kAssertionJoin).append(assertion.label);
    // The duration is 0 because the run times nodes, not assertions; repeating the node's time in
    // each case would count it several times.
    ReportCase result{.name = std::move(name),
                      .classname = std::move(classname),
                      .duration_ms = 0,
                      .outcome = Passed{},
                      .system_out = std::move(system_out),
                      .properties = std::move(properties)};
    // A message is what marks an assertion as failed; without one the case stays Passed, whatever
    // `expected` and `actual` hold.
    if (assertion.message) {
        const std::string detail = fmt::format("{}\nexpected: {}\nactual:   {}", assertion.label,
                                               assertion.expected.value_or("—"),
                                               assertion.actual.value_or("(not present)"));
        result.outcome = Failed{redactor.redact(*assertion.message), redactor.redact(detail)};
    }
    return result;
}

}  // namespace

ReportSuite suite_from_chain(std::string_view name, const ChainRunSummary& run,
                             const ReportOptions& options) {
    const Redactor redactor(options.secrets);
    ReportSuite suite{.name = std::string(name), .duration_ms = run.duration_ms};
    std::size_t cases = 0;
    // Must count as the loop below does, skipped nodes first. A skipped node, one without
    // assertions and one with four give 1 + 1 + 4 = 6 cases.
    for (const auto& node : run.records)
        cases += node.skipped || node.assertions.empty() ? 1 : node.assertions.size();
    suite.cases.reserve(cases);

    for (const auto& node : run.records) {
        std::string classname =
            node.teardown ? fmt::format("{}.teardown", name) : std::string(name);
        // Iterations of a loop share a node id, so the number keeps their cases apart: "fetch
        // [iteration 2]".
        std::string case_name =
            node.iteration ? fmt::format("{} [iteration {}]", node.node_id, *node.iteration)
                           : node.node_id;

        // Tested before the assertions, so a skipped node gives exactly one case, without
        // properties or output.
        if (node.skipped) {
            suite.cases.push_back({.name = std::move(case_name),
                                   .classname = std::move(classname),
                                   .duration_ms = 0,
                                   .outcome = Skipped{std::string(kSkippedBranchReason)}});
            continue;
        }

        PropertyMap properties = node_properties(node);
        std::string system_out = captured_output(node, options, redactor);

        if (!node.assertions.empty()) {
            // Cannot wrap, as the list is not empty here. The cases before the last copy the
            // shared texts; the last takes them by move, so they must not be used after it.
            const std::size_t last = node.assertions.size() - 1;
            for (std::size_t i = 0; i < last; ++i) {
                suite.cases.push_back(assertion_case(case_name, classname, node.assertions[i],
                                                     system_out, properties, redactor));
            }
            suite.cases.push_back(assertion_case(case_name, std::move(classname),
                                                 node.assertions[last], std::move(system_out),
                                                 std::move(properties), redactor));
            continue;
        }

        ReportCase node_case{.name = std::move(case_name),
                             .classname = std::move(classname),
                             .duration_ms = node.duration_ms,
                             .outcome = Passed{},
                             .system_out = std::move(system_out),
                             .properties = std::move(properties)};
        if (node.error) {
            // Redacted once for both uses; the message keeps the full text and only the detail is
            // cut to the byte limit.
            const std::string redacted = redactor.redact(*node.error);
            node_case.outcome = Errored{redacted, truncate_text(redacted, options.max_text_bytes)};
        }
        suite.cases.push_back(std::move(node_case));
    }

    suite.properties["quorvel.status"] = std::string(chain::outcome_name(run.outcome));
    // The status is present in every suite, the failure count only when it is above zero.
    if (run.failure_count > 0) {
        suite.properties["quorvel.failures"] = fmt::format("{}", run.failure_count);
    }
    return suite;
}

ReportSuite ReportSuite::from_chain(std::string_view name, const ChainRunSummary& run,
                                    const ReportOptions& options) {
    return suite_from_chain(name, run, options);
}

}  // namespace quorvel::engine::report
