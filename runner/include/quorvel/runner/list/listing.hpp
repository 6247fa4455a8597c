#pragma once

// The commands that look at a workspace without sending anything: `ls`,
// `lint` and `secrets list`. Each writes tab-separated rows, one record a
// line, to standard output; a secret value is never written.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "quorvel/workspace/secrets/secret_store.hpp"

namespace quorvel::runner {

// One column of a row: tab, line feed and carriage return are written as the
// two characters "\t", "\n" and "\r", so a value can never split its record
// or shift the columns after it; every other control character is written as
// a visible escape, the same as in the console report.
std::string row_field(std::string_view value);

// The rows of one `ls` listing, with its footer where it has one.
std::string render_listing(const workspace::Workspace& workspace, cli::LsCommand listing);

// Lint rows and the summary for the named chain (every chain without a
// name), and whether an error row was written. An unknown name is refused
// with exit 2 and the known chain names.
struct LintOutput {
    std::string text;
    bool has_errors = false;
};
[[nodiscard]] std::expected<LintOutput, CliError> render_lint(
    const workspace::Workspace& workspace, const std::optional<std::string>& chain_name);

// The distinct secret reference names the workspace declares, in name order
// (a reference declared in two places is one name): what `secrets list`
// asks the stores for.
std::vector<std::string> declared_reference_names(const workspace::Workspace& workspace);

// The secrets table: each declared reference, its environment variable and
// whether `store` has a value for it.
std::string render_secrets(const workspace::Workspace& workspace,
                           const workspace::secrets::SecretStore& store);

// The commands: open the workspace, print, and return the exit status
// (lint: 3 when it found an error; the others 0).
[[nodiscard]] std::expected<ExitCode, CliError> print_listing(const cli::Cli& cli,
                                                              cli::LsCommand listing);
[[nodiscard]] std::expected<ExitCode, CliError> print_lint(
    const cli::Cli& cli, const std::optional<std::string>& chain_name);
// Colliding references are reported on standard error and do not stop the
// listing; a failing secrets file or command does.
[[nodiscard]] std::expected<ExitCode, CliError> print_secrets(const cli::Cli& cli);

}  // namespace quorvel::runner
