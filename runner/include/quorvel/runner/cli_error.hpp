#pragma once

#include <cstdint>
#include <string>

#include "quorvel/engine/core/engine_error.hpp"
#include "quorvel/workspace/workspace_error.hpp"

namespace quorvel::runner {

// The error of every command: printed as "error: " + message on standard
// error (the message may span several lines), and `code` becomes the exit
// status.
struct CliError {
    std::string message;
    std::uint8_t code = 4;

    // The error's display text, with the exit code of its kind: 2 for a name
    // that matches nothing, 5 for missing secrets, 3 for files and messages,
    // and an engine error's own code (see exit_code_of).
    static CliError from_workspace_error(workspace::WorkspaceError error);
    // An engine error's display text and exit code.
    static CliError from_engine_error(const engine::EngineError& error);

    bool operator==(const CliError&) const = default;
};

// The exit code an engine failure gives: 5 for authentication, 7 for a
// time-out, 4 for everything else.
std::uint8_t exit_code_of(const engine::EngineError& error);

}  // namespace quorvel::runner
