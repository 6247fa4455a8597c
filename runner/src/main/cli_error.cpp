/*
 * Turns workspace and engine errors into a CliError with display text and a numeric exit code. A
 * workspace error that wraps an engine error takes the code of the inner one, so a timeout gives 7
 * whether it comes directly or through the workspace.
 */
#include "quorvel/runner/cli_error.hpp"

#include <utility>

namespace quorvel::runner {

std::uint8_t exit_code_of(const engine::EngineError& error) {
    switch (error.kind()) {
        case engine::EngineError::Kind::Auth:
            return 5;
        case engine::EngineError::Kind::Timeout:
            return 7;
        default:
            return 4;
    }
}

CliError CliError::from_workspace_error(workspace::WorkspaceError error) {
    using Kind = workspace::WorkspaceError::Kind;
    std::uint8_t code = 3;
    switch (error.kind()) {
        case Kind::io:
        case Kind::parse:
        case Kind::message:
            code = 3;
            break;
        case Kind::not_found:
            code = 2;
            break;
        case Kind::missing_secrets:
            code = 5;
            break;
        case Kind::engine:
            // Kind and payload must agree: std::get throws when the payload holds another
            // alternative.
            code = exit_code_of(std::get<workspace::WorkspaceError::Engine>(error.payload()).error);
            break;
    }
    return CliError{error.display(), code};
}

CliError CliError::from_engine_error(const engine::EngineError& error) {
    return CliError{error.display(), exit_code_of(error)};
}

}  // namespace quorvel::runner
