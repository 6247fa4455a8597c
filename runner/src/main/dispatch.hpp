#pragma once

#include <expected>

#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"

namespace quorvel::runner {

// Runs the one command the command line names and returns its exit code or
// its error, unchanged.
[[nodiscard]] std::expected<ExitCode, CliError> dispatch(const cli::Cli& cli);

}  // namespace quorvel::runner
