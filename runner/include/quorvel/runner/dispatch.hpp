#pragma once

#include <cstdint>
#include <expected>

#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/cli_error.hpp"

namespace quorvel::runner {

// Runs the one command the command line names and returns its exit code or
// its error, unchanged.
[[nodiscard]] std::expected<std::uint8_t, CliError> dispatch(const cli::Cli& cli);

}  // namespace quorvel::runner
