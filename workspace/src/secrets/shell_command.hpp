#pragma once
// Running `sh -c COMMAND` with a given standard input while collecting its
// standard output and standard error.

#include <expected>
#include <string>
#include <string_view>

#include "quorvel/workspace/workspace_error.hpp"

namespace quorvel::workspace::secrets {

struct ShellCommandResult {
    std::string out;
    std::string err;
    bool exited = false;  // false: ended by a signal
    int exit_code = 0;    // when exited
};

struct ShellCommandFailure {
    enum class Stage { start, write_input, wait };
    Stage stage;
    IoError error;
};

// Starts `sh -c command` (found on PATH) with three pipes, writes `input`,
// closes standard input and waits for the command while draining both output
// pipes in the same poll loop, so no pipe can fill up and stall either side.
//
// - The command inherits the environment and current folder, but not this
//   thread's signal mask; SIGPIPE is at its default action even when this
//   process ignores it.
// - A command that closes its input (or ends) before reading all of it is not
//   a failure: the rest of the input is dropped.
// - This call never raises SIGPIPE in the process, whatever its disposition.
// - On a failure after the start, the command is killed and reaped.
std::expected<ShellCommandResult, ShellCommandFailure> run_shell_command(std::string_view command,
                                                                         std::string_view input);

}  // namespace quorvel::workspace::secrets
