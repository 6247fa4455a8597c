#pragma once
// The two run commands. Each does its whole set-up before anything is sent
// (every problem found there is a CliError with its exit code), runs, hands
// one report to the chosen reporters and returns the exit status the report
// and the run give.

#include <expected>

#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"

namespace quorvel::runner::run {

// `run chain NAME [--target NODE] [--data PATH] [--fail-fast]`: the chain once
// per input row, one suite per row. Exit status: 1 when a case failed, else 4
// when one errored, else the code of how the rows stopped (7 once any row
// timed out, else the first engine error that stopped a row: 5 for
// authentication, 7 for a time-out, 4 otherwise), else 0.
[[nodiscard]] std::expected<ExitCode, CliError> run_chain_command(const cli::Cli& cli,
                                                                  const cli::ChainArgs& args);

// `run request COLLECTION NAME`: one saved request (after its pre-run chain,
// when it names one), its post-request hook and its assertions, one suite.
// Exit status: 1 when an assertion failed, else 4 when the send or hook
// failed, else 0.
[[nodiscard]] std::expected<ExitCode, CliError> run_request_command(const cli::Cli& cli,
                                                                    const cli::RequestArgs& args);

}  // namespace quorvel::runner::run
