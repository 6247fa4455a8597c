#pragma once
// The per-row part of `run chain`: binding one data row (and --var) to the
// chain's inputs and variables, running the rows one after another into one
// report suite each, and folding how the rows ended into the exit status.
//
// The chain itself is run by a callback, so the loop does not depend on how a
// run is carried out and can be exercised without a network.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/engine/report/chain_suite.hpp"
#include "quorvel/engine/report/report.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"
#include "quorvel/schema/records/records.hpp"
#include "run/data_files.hpp"

namespace quorvel::runner::run {

// The row's values with every --var entry put over them.
engine::VariableMap row_bindings(const DataRow& row, const engine::VariableMap& vars);

// A copy of the chain whose input nodes carry the bound values: an input
// node's name is its config `var` (else "value"); when the bindings hold it,
// the node's config `value` is set to the bound text. Unbound inputs keep their
// own `value`, which is their default.
// None when no input node takes a binding: the chain runs as it stands.
std::optional<schema::Chain> bind_chain_inputs(const schema::Chain& chain,
                                               const engine::VariableMap& bindings);

// The variables a row runs with: the base environment's, then the row's
// values, then --var, each later source winning.
schema::TextMap row_variables(const schema::TextMap& base, const DataRow& row,
                              const engine::VariableMap& vars);

// "{chain} [row {n}]", or "{chain} [row {n}: {label}]" for a labelled row.
std::string suite_name(std::string_view chain, const DataRow& row);

// How one row's run ended, as the command reads it: the (possibly partial)
// run, and the engine error that stopped it, if one did.
struct RowRun {
    engine::report::ChainRunSummary run;
    std::optional<engine::EngineError> stopped_by;
    schema::TextMap variables;  // the chain's variables when it ended
};

// The stop code after one more row: a timed-out run sets timeout over
// anything earlier; otherwise the first engine error that stopped a row sets
// its code; a complete passed or failed run changes nothing.
std::optional<ExitCode> next_stop_code(std::optional<ExitCode> current, const RowRun& row);

// The command's exit status: the cases' code (failed or errored) wins; when
// the cases give success, the stop code if one is set.
ExitCode chain_exit_code(std::optional<ExitCode> stop_code, ExitCode cases_code);

// Runs the bound chain of one row with the row's variables.
using RunChainRow =
    std::function<RowRun(const schema::Chain& bound_chain, const schema::Environment& environment)>;
// Receives one diagnostic line (without its newline) for standard error.
using DiagnosticSink = std::function<void(std::string_view line)>;

struct ChainRowsInput {
    const schema::Chain& chain;
    std::span<const DataRow> rows;
    const engine::VariableMap& vars;
    const schema::Environment& base_environment;
    bool fail_fast = false;
    const engine::report::ReportOptions& report_options;
};

struct ChainRowsResult {
    engine::report::RunReport report;
    std::optional<ExitCode> stop_code;
};

// Runs every row in order and adds one suite per row that ran to the report.
// A row stopped by an engine error is reported ("chain '{}' stopped: {}") and
// the next row still runs; with fail_fast, a failed or timed-out row is the
// last ("--fail-fast: stopping after row {}").
ChainRowsResult run_chain_rows(const ChainRowsInput& input, engine::report::RunReport report,
                               const RunChainRow& run_row, const DiagnosticSink& diagnostics);

}  // namespace quorvel::runner::run
