#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "outcome/exit_status.hpp"
#include "output/diagnostics.hpp"
#include "output/output.hpp"
#include "text/visible_text.hpp"
#include "quorvel/engine/protocol/protocol_traits.hpp"
#include "quorvel/workspace/chain/compiling_describer.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"
#include "quorvel/workspace/plan/engine_contexts.hpp"
#include "quorvel/workspace/plan/planned_request.hpp"
#include "quorvel/workspace/preflight/preflight.hpp"
#include "run/request_report.hpp"
#include "run/run_commands.hpp"
#include "run/run_engine.hpp"
#include "run/secret_refs.hpp"
#include "run/setup.hpp"

namespace quorvel::runner::run {
namespace {

std::expected<void, CliError> refuse_unreportable(const cli::Global& global,
                                                  const schema::Request& request,
                                                  std::string_view name) {
    const auto traits = engine::protocol::protocol_traits(request.protocol);
    if (traits.exchange == engine::protocol::Exchange::duplex)
        return std::unexpected(
            CliError{fmt::format("'{}' is a {} request: it has no single response to report on",
                                 text::outside_text(name), schema::name_of(request.protocol)),
                     ExitCode::usage});
    // Only reporters asked for by name count: the default reporter chosen
    // later is the console, which shows the stream's outcome.
    const bool structured =
        std::any_of(global.reporter.begin(), global.reporter.end(), [](cli::ReporterKind kind) {
            return kind == cli::ReporterKind::junit || kind == cli::ReporterKind::json;
        });
    if (structured && traits.exchange == engine::protocol::Exchange::stream)
        return std::unexpected(CliError{
            fmt::format("'{}' is a streaming ({}) request: request-level tests are not "
                        "evaluated on the streaming path, so a junit/json report would claim zero "
                        "tests ran. Use --reporter pretty, or move the assertions into a chain.",
                        text::outside_text(name), traits.label),
            ExitCode::usage});
    return {};
}

void put_over(schema::TextMap& variables, const schema::TextMap& layer) {
    for (const auto& [name, value] : layer)
        variables.insert_or_assign(name, value);
}

}  // namespace

std::expected<ExitCode, CliError> run_request_command(const cli::Cli& cli,
                                                      const cli::RequestArgs& args) {
    const auto& global = cli.global;
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto found = workspace->request(args.collection, args.name);
    if (!found) return std::unexpected(CliError::from_workspace_error(std::move(found.error())));
    const schema::Request request = **found;
    if (auto ok = refuse_unreportable(global, request, args.name); !ok)
        return std::unexpected(std::move(ok.error()));
    if (global.sender) {
        if (auto known = workspace::preflight::validate_sender(*workspace, *global.sender); !known)
            return std::unexpected(CliError::from_workspace_error(std::move(known.error())));
    }
    const workspace::LoadedCollection* collection = workspace->collection(args.collection);
    auto base_environment = workspace->base_environment(global.env);
    if (!base_environment)
        return std::unexpected(CliError::from_workspace_error(std::move(base_environment.error())));
    auto vars = parse_vars(global.vars);
    if (!vars) return std::unexpected(std::move(vars.error()));

    workspace::plan::PlanContext plan_context;
    if (collection != nullptr) {
        plan_context.collection_defaults = collection->collection.defaults;
        plan_context.collection_name = collection->collection.name;
    }
    plan_context.base_environment = *base_environment;
    plan_context.overrides = *vars;
    plan_context.sender = global.sender;
    const schema::RequestDefaults* defaults =
        plan_context.collection_defaults ? &*plan_context.collection_defaults : nullptr;

    const auto planned = workspace::plan::plan_request(request, plan_context);
    const auto layers = workspace::plan::SettingsLayers::from_context(plan_context);
    const engine::SendOptions options = send_options(global);

    // A pre-run chain's references are wanted up front with the request's:
    // a secrets command is asked for them, a missing one stops the run before
    // anything is sent, and their values are hidden like the request's.
    const schema::Chain* prerun = nullptr;
    workspace::chain::PlannedRequests prerun_planned;
    std::vector<std::string> prerun_wanted;
    if (request.prerun_chain) {
        prerun = workspace->chain(*request.prerun_chain);
        if (prerun == nullptr)
            return std::unexpected(CliError::from_workspace_error(
                workspace::WorkspaceError::not_found("pre-run chain", *request.prerun_chain)
                    .with_hint("looked in .quorvel/chains")));
        auto resolved = workspace::chain::resolve_chain_requests(
            *workspace, *prerun, &workspace::chain::compiling_describer());
        if (!resolved)
            return std::unexpected(CliError::from_workspace_error(std::move(resolved.error())));
        prerun_planned = std::move(*resolved);
        // Its nodes are sent over the request's settings layers.
        prerun_wanted =
            merged_refs(chain_secret_refs(*workspace, prerun_planned, nullptr, defaults),
                        chain_settings_secret_refs(prerun_planned, layers.refs(), options));
    }
    // The secrets the request's effective settings read are wanted up front
    // too, so a missing client certificate or proxy password stops the run
    // before anything is sent.
    const auto request_wanted =
        merged_refs(request_secret_refs(*workspace, planned.request, nullptr, defaults),
                    request_settings_secret_refs(planned.request, planned.layers.refs(), options));
    const auto wanted = merged_refs(request_wanted, prerun_wanted);

    auto store = checked_secret_store(cli, *workspace, wanted);
    if (!store) return std::unexpected(std::move(store.error()));

    // The Engine is built only after every refusal above, so a refused run
    // sends nothing.
    auto engine = RunEngine::create(cli);
    if (!engine) return std::unexpected(std::move(engine.error()));
    auto contexts =
        workspace::plan::EngineContexts::build(*workspace, *store, request_wanted, layers);
    contexts.add_settings_secrets(options, planned, *store);

    schema::TextMap variables;
    if (defaults != nullptr) put_over(variables, defaults->variables);
    put_over(variables, base_environment->variables);
    put_over(variables, plan_context.run_variables);

    std::vector<std::string> secrets = contexts.secret_values();
    if (prerun != nullptr) {
        const auto prerun_contexts =
            workspace::plan::EngineContexts::build(*workspace, *store, prerun_wanted, layers);
        output::merge_secret_values(secrets, prerun_contexts.secret_values());
        output::remember_secret_values(secrets);
        const schema::Environment environment{base_environment->name, variables};
        RowRun ran = (*engine)->run_chain(*prerun, prerun_planned, environment, prerun_contexts,
                                          std::nullopt);
        if (ran.stopped_by)
            return std::unexpected(CliError{
                fmt::format("pre-run chain '{}' failed: {}", text::outside_text(prerun->name),
                            text::outside_text(ran.stopped_by->display())),
                ExitCode::workspace});
        put_over(variables, ran.variables);
    }
    output::remember_secret_values(secrets);
    put_over(variables, *vars);

    const std::uint64_t started_at = now_unix_ms();
    const auto start = std::chrono::steady_clock::now();
    const schema::Environment environment{base_environment->name, variables};
    RequestRun sent = (*engine)->run_request(planned, environment, contexts, variables);
    const auto measured = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);

    output::merge_secret_values(secrets, (*engine)->credential_values_to_redact());
    output::remember_secret_values(secrets);

    RequestReportInput report_input;
    report_input.collection_text = args.collection;
    report_input.request_name = args.name;
    report_input.collection_name =
        collection != nullptr ? collection->collection.name : args.collection;
    report_input.auth = planned.auth;
    report_input.outcome = std::move(sent.outcome);
    report_input.assertions = std::move(sent.assertions);
    report_input.started_at_unix_ms = started_at;
    report_input.measured_ms =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, measured.count()));
    report_input.secrets = std::move(secrets);
    const auto report = request_report(report_input);
    if (auto written = output::emit_reports(report, global); !written)
        return std::unexpected(std::move(written.error()));
    return exit_status(report);
}

}  // namespace quorvel::runner::run
