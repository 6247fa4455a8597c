#pragma once
// Running `sh -c COMMAND` with a given standard input while collecting its
// standard output and standard error.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "quorvel/workspace/core/workspace_error.hpp"

namespace quorvel::workspace::secrets {

struct ShellCommandResult {
    std::string out;
    std::string err;
    bool exited = false;  // false: ended by a signal
    int exit_code = 0;    // when exited
};

struct OutputLimits {
    // A command that writes more to its standard output fails.
    std::size_t max_out;
    // Standard error beyond this is drained and dropped: it only ever
    // serves as the detail of a message.
    std::size_t max_err_kept;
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
// - Standard output beyond `limits.max_out` ends the command: it fails at the
//   wait stage with EFBIG and "standard output is larger than {n} MiB".
// - On a failure after the start, the command is killed and reaped (its own
//   children then meet a closed pipe).
[[nodiscard]] std::expected<ShellCommandResult, ShellCommandFailure> run_shell_command(
    std::string_view command, std::string_view input, OutputLimits limits);

}  // namespace quorvel::workspace::secrets
