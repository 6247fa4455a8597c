/*
 * Turns an EngineError into the one line of text a user reads. display() joins a fixed phrase for
 * the error's kind with the error's own message, and an unresolved variable gets a sentence built
 * from its name, location and scope instead. Callers may add context with prefix_message() before
 * the text is made.
 */
#include "quorvel/engine/base/engine_error.hpp"

#include <fmt/format.h>

#include "quorvel/engine/base/allocation_failure.hpp"

namespace quorvel::engine {

std::string_view prefix_of(EngineError::Kind kind) {
    using Kind = EngineError::Kind;
    // There is no default label, so a compiler with switch warnings on can point out a Kind added
    // without a phrase here.
    switch (kind) {
        case Kind::Http:
            return "HTTP request failed";
        case Kind::NotImplemented:
            return "not implemented";
        case Kind::UnknownRequest:
            return "pipeline references unknown request";
        case Kind::Extraction:
            return "extraction failed";
        case Kind::SpecResolution:
            return "spec resolution failed";
        case Kind::Import:
            return "import failed";
        case Kind::Auth:
            return "auth failed";
        case Kind::Body:
            return "body failed";
        case Kind::Grpc:
            return "gRPC failed";
        case Kind::Transport:
            return "transport setup failed";
        case Kind::Script:
            return "script failed";
        case Kind::RouteMatcher:
            return "route matcher failed";
        case Kind::Graphql:
            return "GraphQL failed";
        case Kind::WebSocket:
            return "WebSocket failed";
        case Kind::Mcp:
            return "MCP failed";
        case Kind::Timeout:
            return "timed out";
        case Kind::Memory:
            return "out of memory";
        case Kind::UnresolvedVariable:
            return "unresolved variable";
    }
    return "error";  // only an out-of-range value cast to Kind reaches here
}

namespace {

std::string_view reason_of(EngineError::Scope scope) {
    using Scope = EngineError::Scope;
    switch (scope) {
        case Scope::environment:
            return "not defined in the environment";
        case Scope::earlier_step:
            return "no earlier step produced it";
    }
    return "not defined";  // only an out-of-range value cast to Scope reaches here
}

}  // namespace

// Repeated calls put the latest context first: "a" and then "b" on "x" gives "b: a: x". An
// unresolved variable is left alone because display() does not read message_ for it.
EngineError& EngineError::prefix_message(std::string_view context) {
    if (kind_ != Kind::UnresolvedVariable) message_ = fmt::format("{}: {}", context, message_);
    return *this;
}

// The argument is the subject of the sentence, so it should read as a noun phrase.
EngineError out_of_memory(std::string_view what) {
    return EngineError::memory(
        fmt::format("{} needed more memory than the system would give, and was stopped", what));
}

std::string EngineError::display() const {
    if (const auto* u = unresolved()) {
        // Doubled braces print as single ones, so a variable named token shows as {{token}}.
        return fmt::format("{} {{{{{}}}}} in {} — {}", prefix_of(kind_), u->name, u->location,
                           reason_of(u->scope));
    }
    return fmt::format("{}: {}", prefix_of(kind_), message_);
}

}  // namespace quorvel::engine
