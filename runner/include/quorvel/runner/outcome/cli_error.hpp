#pragma once

#include <string>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"
#include "quorvel/workspace/core/workspace_error.hpp"

namespace quorvel::runner {

// The error of every command: printed as "error: " + message on standard
// error (the message may span several lines), and `code` becomes the exit
// status.
struct CliError {
    std::string message;
    ExitCode code = ExitCode::errored;

    // The error's display text, with the exit code of its kind: usage for a
    // name that matches nothing, auth for missing secrets, workspace for
    // files and messages, and an engine error's own code (see exit_code_of).
    static CliError from_workspace_error(workspace::WorkspaceError error);
    // An engine error's display text and exit code.
    static CliError from_engine_error(const engine::EngineError& error);

    bool operator==(const CliError&) const = default;
};

// The exit code an engine failure gives: auth for authentication, timeout
// for a time-out, errored for everything else.
ExitCode exit_code_of(const engine::EngineError& error);

}  // namespace quorvel::runner
