/*
 * Turns parsed command-line options into what a run works with: a loaded workspace, its
 * environment and variables, a checked secret store and an Engine. The steps that can fail return
 * std::expected, and a caller here passes the first failure up. Order matters for secrets: the
 * store is built from the wanted names, their values are registered for redaction, and only then
 * are collisions and missing names turned into messages.
 */
#include "run/setup.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "output/diagnostics.hpp"
#include "quorvel/engine/base/unix_clock.hpp"
#include "quorvel/engine/script/js_script_runtime.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/workspace/layout/layout.hpp"
#include "quorvel/workspace/preflight/preflight.hpp"
#include "quorvel/workspace/secrets/map_secret_store.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner {
namespace {

[[nodiscard]] std::expected<std::filesystem::path, CliError> workspace_root(
    const cli::Global& global) {
    // A given directory is taken before the working directory is read, so --workspace still works
    // where the current folder cannot be read.
    if (global.workspace) return *global.workspace;
    // The error_code overload reports failure through this object instead of throwing, so an
    // unreadable working directory becomes a usage error.
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) {
        return std::unexpected(
            CliError{fmt::format("cannot read the working directory: {}", error.message()),
                     ExitCode::usage});
    }
    if (auto root = workspace::layout::find_root(current)) return std::move(*root);
    return current;
}

}  // namespace

std::expected<workspace::Workspace, CliError> open_workspace(const cli::Cli& cli) {
    auto root = workspace_root(cli.global);
    if (!root) return std::unexpected(std::move(root.error()));
    auto loaded = workspace::Workspace::load(*root);
    if (!loaded) return std::unexpected(CliError::from_workspace_error(std::move(loaded.error())));

    // Failures are collected in full before returning, so three broken files give three lines in
    // one message.
    std::vector<std::string> failed;
    for (const auto& issue : loaded->issues) {
        if (issue.is_error) failed.push_back(text::outside_text(issue.display()));
    }
    if (!failed.empty()) {
        return std::unexpected(
            CliError{fmt::format("{} file(s) in this workspace could not be loaded:\n  {}",
                                 failed.size(), fmt::join(failed, "\n  ")),
                     ExitCode::workspace});
    }
    // Reached only when no issue is an error, so what is left to print are warnings.
    for (const auto& issue : loaded->issues)
        output::print_warning(issue.display());
    return std::move(*loaded);
}

std::expected<engine::VariableMap, CliError> parse_vars(std::span<const std::string> var_texts) {
    engine::VariableMap vars;
    for (const auto& text : var_texts) {
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            return std::unexpected(
                CliError{fmt::format("--var expects k=v, got '{}'", text::outside_text(text)),
                         ExitCode::usage});
        }
        // Only the name is trimmed: " a =b=c" gives the name a and the value b=c. "a=" gives an
        // empty value, and "=x" is accepted with an empty name.
        std::string name(engine::text::trim(std::string_view(text).substr(0, equals)));
        // insert_or_assign lets the later text win where insert would keep the first, so a=1
        // followed by a=3 leaves 3.
        vars.insert_or_assign(std::move(name), text.substr(equals + 1));
    }
    return vars;
}

std::expected<RunInputs, CliError> run_inputs(const cli::Global& global,
                                              const workspace::Workspace& workspace) {
    if (global.sender) {
        if (auto known = workspace::preflight::validate_sender(workspace, *global.sender); !known)
            return std::unexpected(CliError::from_workspace_error(std::move(known.error())));
    }
    auto base_environment = workspace.base_environment(global.env);
    if (!base_environment)
        return std::unexpected(CliError::from_workspace_error(std::move(base_environment.error())));
    auto vars = parse_vars(global.vars);
    if (!vars) return std::unexpected(std::move(vars.error()));
    return RunInputs{std::move(*base_environment), std::move(*vars)};
}

std::expected<workspace::secrets::ChainedSecretStore, CliError> build_secret_store(
    const cli::Cli& cli, const workspace::Workspace& workspace,
    std::span<const std::string> wanted_names) {
    using workspace::secrets::MapSecretStore;
    // The order of the push_back calls below is the reading order, so moving a block changes which
    // source is asked first.
    std::vector<std::unique_ptr<workspace::secrets::SecretStore>> stores;
    if (cli.global.secrets_file) {
        auto file = MapSecretStore::from_env_file(*cli.global.secrets_file, workspace.root);
        if (!file) return std::unexpected(CliError::from_workspace_error(std::move(file.error())));
        stores.push_back(std::make_unique<MapSecretStore>(std::move(*file)));
    }
    if (cli.global.secrets_command) {
        auto command = MapSecretStore::from_command(*cli.global.secrets_command, wanted_names);
        if (!command) {
            return std::unexpected(CliError::from_workspace_error(std::move(command.error())));
        }
        stores.push_back(std::make_unique<MapSecretStore>(std::move(*command)));
    }
    stores.push_back(std::make_unique<workspace::secrets::EnvSecretStore>());
    workspace::secrets::ChainedSecretStore store(std::move(stores));

    // From here on no diagnostic may show a value this run can read.
    std::vector<std::string> values;
    // Redaction needs the values alone, so the names are dropped. A name missing from wanted_names
    // is not looked up here, and its value is not registered by this call.
    for (auto& [name, value] : store.values_for(wanted_names))
        values.push_back(std::move(value));
    output::remember_secret_values(values);
    return store;
}

std::string env_collision_message(std::span<const std::string> wanted_names) {
    const auto collisions = workspace::secrets::env_collisions(wanted_names);
    if (collisions.empty()) return {};
    std::vector<std::string> lines;
    for (const auto& collision : collisions) {
        std::vector<std::string> names;
        // Names a and b sharing a variable V give the line "  V would be read by: a, b".
        for (const auto& name : collision.names)
            names.push_back(text::outside_text(name));
        lines.push_back(fmt::format("  {} would be read by: {}",
                                    text::outside_text(collision.variable),
                                    fmt::join(names, ", ")));
    }
    return fmt::format(
        "two secret references read the same environment variable, so one of them would silently "
        "authenticate as the other:\n{}\n\nRename one of the references, or supply the values "
        "with --secrets-file (whose keys are the reference names verbatim).",
        fmt::join(lines, "\n"));
}

// The empty message is the signal for no collision, so env_collision_message must return some text
// whenever it finds one.
std::expected<void, CliError> refuse_env_collisions(std::span<const std::string> wanted_names) {
    auto message = env_collision_message(wanted_names);
    if (message.empty()) return {};
    return std::unexpected(CliError{std::move(message), ExitCode::usage});
}

std::expected<void, CliError> check_secrets(const workspace::Workspace& workspace,
                                            std::span<const std::string> wanted_names,
                                            const workspace::secrets::SecretStore& store) {
    // Collisions are refused first, because two references that share one variable can both appear
    // to have a value, and the search for missing names would then find nothing to report.
    if (auto refused = refuse_env_collisions(wanted_names); !refused) return refused;
    const auto missing = workspace::preflight::missing_secrets(workspace, wanted_names, store);
    if (missing.empty()) return {};
    std::vector<std::string> lines;
    for (const auto& secret : missing)
        lines.push_back(text::outside_text(secret.display()));
    return std::unexpected(CliError{fmt::format("{} secret(s) this run needs have no value:\n  {}",
                                                missing.size(), fmt::join(lines, "\n  ")),
                                    ExitCode::auth});
}

std::expected<workspace::secrets::ChainedSecretStore, CliError> checked_secret_store(
    const cli::Cli& cli, const workspace::Workspace& workspace,
    std::span<const std::string> wanted_names) {
    // The store has to exist first, since the search for missing names asks it. A secrets command
    // has therefore already run by the time a collision is refused.
    auto store = build_secret_store(cli, workspace, wanted_names);
    if (!store) return store;
    // The check returns an expected<void>, a different type from the store's, so its error has to
    // be wrapped again.
    if (auto ok = check_secrets(workspace, wanted_names, *store); !ok)
        return std::unexpected(std::move(ok.error()));
    return store;
}

engine::SendOptions send_options(const cli::Global& global) {
    return engine::send_options_from_command_line(global.timeout, global.insecure,
                                                  global.no_strict_variables);
}

std::unique_ptr<engine::Engine> build_engine(const cli::Cli& cli,
                                             engine::protocol::Handlers handlers,
                                             std::shared_ptr<engine::route::GatewayRoutes> routes) {
    // The handlers and the router are moved in, so the Engine takes over what the caller passed; a
    // null router goes through as it is. Designated initializers must follow the order in which
    // EngineParts declares its fields.
    return std::make_unique<engine::Engine>(engine::EngineParts{
        .handlers = std::move(handlers),
        .send_options = send_options(cli.global),
        // Costs nothing until a script runs: each run makes its own
        // JavaScript runtime.
        .script_runtime = engine::script::make_js_script_runtime(),
        .routes = std::move(routes),
    });
}

std::string chain_names(const workspace::Workspace& workspace) {
    // Without this case an empty list would leave a blank where a message quotes the names.
    if (workspace.chains.empty()) return "(none)";
    // A line feed in a name must not split the list across lines.
    std::vector<std::string> names;
    for (const auto& chain : workspace.chains)
        names.push_back(text::outside_text(chain.name));
    return fmt::format("{}", fmt::join(names, ", "));
}

std::uint64_t now_unix_ms() {
    // A missing reading becomes 0, so a caller cannot tell it from the epoch itself.
    return engine::unix_millis_now().value_or(0);
}

}  // namespace quorvel::runner
