#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "outcome/exit_status.hpp"
#include "output/diagnostics.hpp"
#include "output/output.hpp"
#include "quorvel/engine/protocol/protocol_traits.hpp"
#include "quorvel/workspace/chain/compiling_describer.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"
#include "quorvel/workspace/plan/engine_contexts.hpp"
#include "quorvel/workspace/plan/planned_request.hpp"
#include "run/request_report.hpp"
#include "run/run_commands.hpp"
#include "run/run_engine.hpp"
#include "run/secret_refs.hpp"
#include "run/setup.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::run {
namespace {

[[nodiscard]] std::expected<void, CliError> refuse_unreportable(const cli::Global& global,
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

// What the run sends, planned before any secret is read: the request over
// its collection's defaults, the base environment and --var, and the
// requests of its pre-run chain.
struct RequestPlan {
    const workspace::LoadedCollection* collection = nullptr;
    workspace::plan::PlanContext context;
    workspace::plan::PlannedRequest planned;
    workspace::plan::SettingsLayers layers;
    engine::SendOptions options;
    const schema::Chain* prerun = nullptr;
    workspace::chain::PlannedRequests prerun_planned;

    const schema::RequestDefaults* defaults() const {
        return context.collection_defaults ? &*context.collection_defaults : nullptr;
    }
};

[[nodiscard]] std::expected<RequestPlan, CliError> plan_run(const cli::Global& global,
                                                            const workspace::Workspace& workspace,
                                                            const cli::RequestArgs& args) {
    auto found = workspace.request(args.collection, args.name);
    if (!found) return std::unexpected(CliError::from_workspace_error(std::move(found.error())));
    const schema::Request request = **found;
    if (auto ok = refuse_unreportable(global, request, args.name); !ok)
        return std::unexpected(std::move(ok.error()));
    auto given = run_inputs(global, workspace);
    if (!given) return std::unexpected(std::move(given.error()));

    RequestPlan plan;
    plan.collection = workspace.collection(args.collection);
    if (plan.collection != nullptr) {
        plan.context.collection_defaults = plan.collection->collection.defaults;
        plan.context.collection_name = plan.collection->collection.name;
    }
    plan.context.base_environment = std::move(given->base_environment);
    plan.context.overrides = std::move(given->vars);
    plan.context.sender = global.sender;
    plan.planned = workspace::plan::plan_request(request, plan.context);
    plan.layers = workspace::plan::SettingsLayers::from_context(plan.context);
    plan.options = send_options(global);

    if (request.prerun_chain) {
        plan.prerun = workspace.chain(*request.prerun_chain);
        if (plan.prerun == nullptr)
            return std::unexpected(CliError::from_workspace_error(
                workspace::WorkspaceError::not_found("pre-run chain", *request.prerun_chain)
                    .with_hint("looked in .quorvel/chains")));
        auto resolved = workspace::chain::resolve_chain_requests(
            workspace, *plan.prerun, &workspace::chain::compiling_describer());
        if (!resolved)
            return std::unexpected(CliError::from_workspace_error(std::move(resolved.error())));
        plan.prerun_planned = std::move(*resolved);
    }
    return plan;
}

// The secret references the run reads, each list as its contexts are built
// from it, and the checked store that holds their values.
struct RunSecrets {
    std::vector<std::string> request_wanted;
    std::vector<std::string> prerun_wanted;
    workspace::secrets::ChainedSecretStore store;
};

[[nodiscard]] std::expected<RunSecrets, CliError> gather_secrets(
    const cli::Cli& cli, const workspace::Workspace& workspace, const RequestPlan& plan) {
    // A pre-run chain's references are wanted up front with the request's:
    // a secrets command is asked for them, a missing one stops the run before
    // anything is sent, and their values are hidden like the request's. Its
    // nodes are sent over the request's settings layers.
    std::vector<std::string> prerun_wanted;
    if (plan.prerun != nullptr)
        prerun_wanted = chain_wanted_refs(workspace, plan.prerun_planned, plan.defaults(),
                                          plan.layers.refs(), plan.options);
    // The secrets the request's effective settings read are wanted up front
    // too, so a missing client certificate or proxy password stops the run
    // before anything is sent.
    auto request_wanted =
        merged_refs(request_secret_refs(workspace, plan.planned.request, nullptr, plan.defaults()),
                    request_settings_secret_refs(plan.planned.request, plan.planned.layers.refs(),
                                                 plan.options));
    auto store = checked_secret_store(cli, workspace, merged_refs(request_wanted, prerun_wanted));
    if (!store) return std::unexpected(std::move(store.error()));
    return RunSecrets{std::move(request_wanted), std::move(prerun_wanted), std::move(*store)};
}

// The variables the run starts from: the collection's defaults, then the
// base environment's, then the plan's run variables.
schema::TextMap run_variables(const RequestPlan& plan) {
    schema::TextMap variables;
    if (const auto* defaults = plan.defaults()) put_over(variables, defaults->variables);
    put_over(variables, plan.context.base_environment.variables);
    put_over(variables, plan.context.run_variables);
    return variables;
}

// Runs the pre-run chain, when there is one, over the variables so far,
// hiding its secrets from here on; what it leaves in its variables lies over
// them. A chain that stops ends the run before the request is sent.
[[nodiscard]] std::expected<void, CliError> run_prerun_chain(
    RunEngine& engine, const workspace::Workspace& workspace, const RequestPlan& plan,
    const RunSecrets& secrets, schema::TextMap& variables,
    std::vector<std::string>& secret_values) {
    if (plan.prerun == nullptr) return {};
    const auto contexts = workspace::plan::EngineContexts::build(
        workspace, secrets.store, secrets.prerun_wanted, plan.layers);
    output::merge_secret_values(secret_values, contexts.secret_values());
    output::remember_secret_values(secret_values);
    const schema::Environment environment{plan.context.base_environment.name, variables};
    RowRun ran =
        engine.run_chain(*plan.prerun, plan.prerun_planned, environment, contexts, std::nullopt);
    if (ran.stopped_by)
        return std::unexpected(CliError{
            fmt::format("pre-run chain '{}' failed: {}", text::outside_text(plan.prerun->name),
                        text::outside_text(ran.stopped_by->display())),
            ExitCode::workspace});
    put_over(variables, ran.variables);
    return {};
}

// Sends the request, timed, and writes its reports; the exit status is the
// report's.
[[nodiscard]] std::expected<ExitCode, CliError> send_and_report(
    RunEngine& engine, const cli::Global& global, const cli::RequestArgs& args,
    const RequestPlan& plan, const workspace::plan::EngineContexts& contexts,
    const schema::TextMap& variables, std::vector<std::string> secrets) {
    const std::uint64_t started_at = now_unix_ms();
    const auto start = std::chrono::steady_clock::now();
    const schema::Environment environment{plan.context.base_environment.name, variables};
    RequestRun sent = engine.run_request(plan.planned, environment, contexts, variables);
    const auto measured = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);

    output::merge_secret_values(secrets, engine.credential_values_to_redact());
    output::remember_secret_values(secrets);

    RequestReportInput report_input;
    report_input.collection_text = args.collection;
    report_input.request_name = args.name;
    report_input.collection_name =
        plan.collection != nullptr ? plan.collection->collection.name : args.collection;
    report_input.auth = plan.planned.auth;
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

}  // namespace

std::expected<ExitCode, CliError> run_request_command(const cli::Cli& cli,
                                                      const cli::RequestArgs& args) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto plan = plan_run(cli.global, *workspace, args);
    if (!plan) return std::unexpected(std::move(plan.error()));
    auto secrets = gather_secrets(cli, *workspace, *plan);
    if (!secrets) return std::unexpected(std::move(secrets.error()));

    // The Engine is built only after every refusal above, so a refused run
    // sends nothing.
    auto engine = RunEngine::create(cli);
    if (!engine) return std::unexpected(std::move(engine.error()));
    auto contexts = workspace::plan::EngineContexts::build(*workspace, secrets->store,
                                                           secrets->request_wanted, plan->layers);
    contexts.add_settings_secrets(plan->options, plan->planned, secrets->store);

    schema::TextMap variables = run_variables(*plan);
    std::vector<std::string> secret_values = contexts.secret_values();
    if (auto ran =
            run_prerun_chain(**engine, *workspace, *plan, *secrets, variables, secret_values);
        !ran)
        return std::unexpected(std::move(ran.error()));
    output::remember_secret_values(secret_values);
    put_over(variables, plan->context.overrides);

    return send_and_report(**engine, cli.global, args, *plan, contexts, variables,
                           std::move(secret_values));
}

}  // namespace quorvel::runner::run
