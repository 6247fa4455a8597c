/*
 * Runs a chain once per data row and folds the results into one report and an optional stop code.
 * Each row's values, with the command line's variables over them, go both into the chain's input
 * nodes and into the environment's variables before the callback runs the chain. What the callback
 * returns updates the stop code and becomes a suite, and the report is moved along from row to
 * row.
 */
#include "run/chain_rows.hpp"

#include <fmt/format.h>

#include "quorvel/engine/chain/node_kinds.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::run {

engine::VariableMap row_bindings(const DataRow& row, const engine::VariableMap& vars) {
    engine::VariableMap bindings = row.values;
    // Overwrites on a shared name: a row with user=a and --var user=b binds b.
    for (const auto& [name, value] : vars)
        bindings.insert_or_assign(name, value);
    return bindings;
}

std::optional<schema::Chain> bind_chain_inputs(const schema::Chain& chain,
                                               const engine::VariableMap& bindings) {
    // Copied only once a binding applies: a long chain with no inputs is
    // never copied per row.
    std::optional<schema::Chain> bound;
    if (bindings.empty()) return bound;
    for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
        const auto& node = chain.nodes[i];
        if (node.type != schema::ChainNodeKind::input) continue;
        const std::string_view name =
            engine::chain::variable_name(node, engine::chain::node_variables::input);
        const auto value = bindings.find(std::string(name));
        if (value == bindings.end()) continue;
        // The copy is made at the first match and later matches reuse it. Its nodes keep their
        // positions, so index i names the same node in both chains.
        if (!bound) bound = chain;
        bound->nodes[i].config.insert_or_assign(std::string(engine::chain::kInputValueKey),
                                                value->second);
    }
    return bound;
}

schema::TextMap row_variables(const schema::TextMap& base, const DataRow& row,
                              const engine::VariableMap& vars) {
    // The order of the layers decides: x=1 in the base, x=2 in the row and x=3 in vars leaves 3.
    schema::TextMap variables = base;
    for (const auto& [name, value] : row.values)
        variables.insert_or_assign(name, value);
    for (const auto& [name, value] : vars)
        variables.insert_or_assign(name, value);
    return variables;
}

std::string suite_name(std::string_view chain, const DataRow& row) {
    if (row.label) return fmt::format("{} [row {}: {}]", chain, row.number, *row.label);
    return fmt::format("{} [row {}]", chain, row.number);
}

std::optional<ExitCode> next_stop_code(std::optional<ExitCode> current, const RowRun& row) {
    // Tested before the engine error, so a timeout replaces a code set earlier. It also stays: a
    // later engine error finds `current` set and leaves it alone.
    if (row.run.outcome == engine::report::ChainOutcome::timed_out) return ExitCode::timeout;
    if (row.stopped_by && !current) return exit_code_of(*row.stopped_by);
    return current;
}

ExitCode chain_exit_code(std::optional<ExitCode> stop_code, ExitCode cases_code) {
    if (cases_code == ExitCode::success && stop_code) return *stop_code;
    return cases_code;
}

ChainRowsResult run_chain_rows(const ChainRowsInput& input, engine::report::RunReport report,
                               const RunChainRow& run_row, const DiagnosticSink& diagnostics) {
    std::optional<ExitCode> stop_code;
    for (const DataRow& row : input.rows) {
        const auto bound_copy = bind_chain_inputs(input.chain, row_bindings(row, input.vars));
        // Refers into bound_copy or to the caller's chain, so bound_copy has to live until run_row
        // returns.
        const schema::Chain& bound = bound_copy ? *bound_copy : input.chain;
        const schema::Environment environment{
            input.base_environment.name,
            row_variables(input.base_environment.variables, row, input.vars)};
        RowRun ran = run_row(bound, environment);
        if (ran.stopped_by)
            diagnostics(fmt::format("chain '{}' stopped: {}", text::outside_text(input.chain.name),
                                    text::outside_text(ran.stopped_by->display())));
        stop_code = next_stop_code(stop_code, ran);
        // Added even for a row that an engine error stopped, and before the fail-fast test, so the
        // row that ends the loop is still in the report.
        report = std::move(report).with_suite(engine::report::ReportSuite::from_chain(
            suite_name(input.chain.name, row), ran.run, input.report_options));
        // Any outcome other than passed counts here, while stopped_by alone does not end the loop.
        const bool row_failed = ran.run.outcome != engine::report::ChainOutcome::passed;
        if (input.fail_fast && row_failed) {
            diagnostics(fmt::format("--fail-fast: stopping after row {}", row.number));
            break;
        }
    }
    return {std::move(report), stop_code};
}

}  // namespace quorvel::runner::run
