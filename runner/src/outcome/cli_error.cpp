/*
 * Turns workspace and engine errors into a CliError that pairs an exit code with text escaped by
 * outside_text. The code follows the kind of error, and a workspace error that wraps an engine
 * error is classified by the inner one, so an authentication failure gives the same code by either
 * route.
 */
#include "quorvel/runner/outcome/cli_error.hpp"

#include <utility>

#include "text/visible_text.hpp"

namespace quorvel::runner {

ExitCode exit_code_of(const engine::EngineError& error) {
    using Kind = engine::EngineError::Kind;
    switch (error.kind()) {
        case Kind::Auth:
            return ExitCode::auth;
        case Kind::Timeout:
            return ExitCode::timeout;
        case Kind::Http:
        case Kind::NotImplemented:
        case Kind::UnknownRequest:
        case Kind::Extraction:
        case Kind::SpecResolution:
        case Kind::Import:
        case Kind::Body:
        case Kind::Grpc:
        case Kind::Transport:
        case Kind::Script:
        case Kind::RouteMatcher:
        case Kind::Graphql:
        case Kind::WebSocket:
        case Kind::Mcp:
        case Kind::Memory:
        case Kind::UnresolvedVariable:
            return ExitCode::errored;
    }
    // With no default label above, a compiler that warns about switches can point out an
    // enumerator without a case; this return covers a value that matches none.
    return ExitCode::errored;
}

CliError CliError::from_workspace_error(workspace::WorkspaceError error) {
    using Kind = workspace::WorkspaceError::Kind;
    ExitCode code = ExitCode::workspace;
    switch (error.kind()) {
        case Kind::io:
        case Kind::parse:
        case Kind::message:
            code = ExitCode::workspace;
            break;
        case Kind::not_found:
            // Something not found counts as a mistake in how the command was called, not as a
            // broken workspace.
            code = ExitCode::usage;
            break;
        case Kind::missing_secrets:
            code = ExitCode::auth;
            break;
        case Kind::engine:
            // The payload must hold the Engine alternative whenever the kind is `engine`, or
            // std::get throws.
            code = exit_code_of(std::get<workspace::WorkspaceError::Engine>(error.payload()).error);
            break;
    }
    return CliError{text::outside_text(error.display()), code};
}

CliError CliError::from_engine_error(const engine::EngineError& error) {
    return CliError{text::outside_text(error.display()), exit_code_of(error)};
}

}  // namespace quorvel::runner
