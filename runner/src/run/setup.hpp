#pragma once

// The steps every command shares before its own work: opening the
// workspace, reading --sender, --env and --var, building the secret store
// and refusing runs whose secrets collide or are missing, and the Engine's
// send options. Each step fails with the CliError (message and exit code)
// the command returns as is.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "quorvel/workspace/secrets/chained_secret_store.hpp"
#include "quorvel/workspace/secrets/env_secret_store.hpp"
#include "quorvel/workspace/secrets/secret_store.hpp"

namespace quorvel::runner {

// The workspace of --workspace DIR (used as given), else of the nearest
// ancestor-or-self of the current folder holding `.quorvel/`, else of the
// current folder. Files that failed to load stop the command (exit 3, one
// line per file, no warnings printed); otherwise each load warning is printed
// as a "warning: " line on standard error.
[[nodiscard]] std::expected<workspace::Workspace, CliError> open_workspace(const cli::Cli& cli);

// --var K=V texts in command-line order: the name is trimmed of white space,
// the value is everything after the first "=" as written, and a later name
// replaces an earlier one. A text without "=" is refused (exit 2).
[[nodiscard]] std::expected<engine::VariableMap, CliError> parse_vars(
    std::span<const std::string> var_texts);

// What a run takes from the command line once it has found what it runs:
// --sender, refused unless the workspace knows it, the base environment of
// --env, and --var (parse_vars), each failure in that order.
struct RunInputs {
    schema::Environment base_environment;
    engine::VariableMap vars;
};
[[nodiscard]] std::expected<RunInputs, CliError> run_inputs(const cli::Global& global,
                                                            const workspace::Workspace& workspace);

// The stores a run reads secrets from, in this order: --secrets-file, then
// --secrets-command (run once, now, with the wanted names on its standard
// input), then the QUORVEL_SECRET_ environment. A failing file stops before
// the command is started. The values the store holds for the wanted names
// are registered for redaction of everything written to standard error.
[[nodiscard]] std::expected<workspace::secrets::ChainedSecretStore, CliError> build_secret_store(
    const cli::Cli& cli, const workspace::Workspace& workspace,
    std::span<const std::string> wanted_names);

// The refusal text for references that share an environment variable (the
// caller decides whether it stops the command); empty when none collide.
std::string env_collision_message(std::span<const std::string> wanted_names);

// Exit 2 when two wanted references read the same environment variable, so
// one would silently authenticate as the other.
[[nodiscard]] std::expected<void, CliError> refuse_env_collisions(
    std::span<const std::string> wanted_names);

// Refuses colliding references (exit 2), then wanted names without a value
// (exit 5, one line per missing secret saying where it was looked for).
[[nodiscard]] std::expected<void, CliError> check_secrets(
    const workspace::Workspace& workspace, std::span<const std::string> wanted_names,
    const workspace::secrets::SecretStore& store);

// A run's store: build_secret_store, then check_secrets over it, so a run
// that would be refused sends nothing.
[[nodiscard]] std::expected<workspace::secrets::ChainedSecretStore, CliError> checked_secret_store(
    const cli::Cli& cli, const workspace::Workspace& workspace,
    std::span<const std::string> wanted_names);

// The Engine's global send options from --timeout (absent or 0: none),
// --insecure and --no-strict-variables; ten redirects followed, no response
// size limit, cookie jar on, automatic HTTP version, no proxy, TLS or gRPC.
engine::SendOptions send_options(const cli::Global& global);

// A new Engine over the given protocol handlers, with the send options of
// the command line, the JavaScript runtime and the given gateway router (a
// new one of the Engine's own when none is given). Cannot fail. The
// handlers come in made, because the gateway router shares the gRPC
// handler's descriptor pools.
std::unique_ptr<engine::Engine> build_engine(
    const cli::Cli& cli, engine::protocol::Handlers handlers,
    std::shared_ptr<engine::route::GatewayRoutes> routes = nullptr);

// Every chain's name in workspace order joined with ", ", or "(none)".
std::string chain_names(const workspace::Workspace& workspace);

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::uint64_t now_unix_ms();

}  // namespace quorvel::runner
