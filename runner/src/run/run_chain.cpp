#include <fmt/format.h>

#include <set>

#include "outcome/exit_status.hpp"
#include "output/diagnostics.hpp"
#include "output/output.hpp"
#include "quorvel/workspace/chain/compiling_describer.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"
#include "quorvel/workspace/plan/engine_contexts.hpp"
#include "run/chain_rows.hpp"
#include "run/chain_setup.hpp"
#include "run/run_commands.hpp"
#include "run/run_engine.hpp"
#include "run/secret_refs.hpp"
#include "run/setup.hpp"

namespace quorvel::runner::run {
namespace {

const DiagnosticSink kPrintWarning = [](std::string_view line) { output::print_warning(line); };
const DiagnosticSink kPrintLine = [](std::string_view line) { output::print_diagnostic(line); };

}  // namespace

std::expected<ExitCode, CliError> run_chain_command(const cli::Cli& cli,
                                                    const cli::ChainArgs& args) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto found = find_chain(*workspace, args.name);
    if (!found) return std::unexpected(std::move(found.error()));
    const schema::Chain* chain = *found;
    if (auto checked = check_chain(*workspace, *chain, kPrintWarning); !checked)
        return std::unexpected(std::move(checked.error()));

    const auto& global = cli.global;
    auto given = run_inputs(global, *workspace);
    if (!given) return std::unexpected(std::move(given.error()));
    const auto inputs = declared_inputs(*chain);
    auto rows = chain_rows(args.data, inputs, given->vars);
    if (!rows) return std::unexpected(std::move(rows.error()));

    // Chain requests are planned with nothing but the sender: each node's own
    // collection supplies its defaults, and variables come at run time.
    workspace::plan::PlanContext plan_context;
    plan_context.sender = global.sender;
    auto planned = workspace::chain::resolve_chain_requests_with(
        *workspace, *chain, plan_context, &workspace::chain::compiling_describer());
    if (!planned)
        return std::unexpected(CliError::from_workspace_error(std::move(planned.error())));

    // The run's settings layers are all absent: each node is sent with its
    // own settings over the global options, and the secrets those name are
    // wanted up front with its auth's.
    const workspace::plan::SettingsLayers layers;
    const auto wanted =
        chain_wanted_refs(*workspace, *planned, nullptr, layers.refs(), send_options(global));
    auto store = checked_secret_store(cli, *workspace, wanted);
    if (!store) return std::unexpected(std::move(store.error()));

    auto engine = RunEngine::create(cli);
    if (!engine) return std::unexpected(std::move(engine.error()));
    const auto contexts =
        workspace::plan::EngineContexts::build(*workspace, *store, wanted, layers);
    // Mutable: credential values obtained by a row are hidden from that
    // row's suite on (run_chain_rows reads these options after each run).
    engine::report::ReportOptions report_options;
    report_options.secrets = contexts.secret_values();
    output::remember_secret_values(report_options.secrets);

    engine::report::RunReport report;
    report.name = chain->name;
    report.started_at_unix_ms = now_unix_ms();

    const RunChainRow run_row = [&](const schema::Chain& bound,
                                    const schema::Environment& environment) {
        RowRun row = (*engine)->run_chain(bound, *planned, environment, contexts, args.target);
        output::merge_secret_values(report_options.secrets,
                                    (*engine)->credential_values_to_redact());
        output::remember_secret_values(report_options.secrets);
        return row;
    };
    auto ran = run_chain_rows(
        {*chain, *rows, given->vars, given->base_environment, args.fail_fast, report_options},
        std::move(report), run_row, kPrintLine);
    const std::uint64_t now = now_unix_ms();
    ran.report.duration_ms =
        now > ran.report.started_at_unix_ms ? now - ran.report.started_at_unix_ms : 0;
    if (auto written = output::emit_reports(ran.report, global); !written)
        return std::unexpected(std::move(written.error()));
    return chain_exit_code(ran.stop_code, exit_status(ran.report));
}

}  // namespace quorvel::runner::run
