/*
 * Carries out three listing commands, each of which opens the workspace, renders its whole text
 * and only then writes it to standard output, so a step that fails earlier prints no partial
 * listing. An error from any step is moved to the caller as it came, and an exit code is returned
 * only once the text has been written.
 */
#include <vector>

#include "output/diagnostics.hpp"
#include "output/output.hpp"
#include "quorvel/runner/list/listing.hpp"
#include "quorvel/workspace/preflight/preflight.hpp"
#include "run/setup.hpp"

namespace quorvel::runner {

std::expected<ExitCode, CliError> print_listing(const cli::Cli& cli, cli::LsCommand listing) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    if (auto written = output::write_stdout(render_listing(*workspace, listing)); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return ExitCode::success;
}

std::expected<ExitCode, CliError> print_lint(const cli::Cli& cli,
                                             const std::optional<std::string>& chain_name) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto lint = render_lint(*workspace, chain_name);
    if (!lint) return std::unexpected(std::move(lint.error()));
    if (auto written = output::write_stdout(lint->text); !written) {
        return std::unexpected(std::move(written.error()));
    }
    // The text is written before this choice, so a lint that found errors still shows its
    // findings; it changes the exit code and does not become a CliError.
    return lint->has_errors ? ExitCode::workspace : ExitCode::success;
}

std::expected<ExitCode, CliError> print_secrets(const cli::Cli& cli) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));

    // The collision check and the store work from the same list, in which each name stands once.
    const auto names = declared_reference_names(*workspace);
    // Listing is how a collision gets found and fixed, so it is only reported.
    if (const auto collisions = env_collision_message(names); !collisions.empty()) {
        output::print_diagnostic(collisions);
    }
    auto store = build_secret_store(cli, *workspace, names);
    if (!store) return std::unexpected(std::move(store.error()));
    if (auto written = output::write_stdout(render_secrets(*workspace, *store)); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return ExitCode::success;
}

}  // namespace quorvel::runner
