/*
 * Builds the workspace's error values and turns them into one line of text. Each factory wraps its
 * own payload struct in a WorkspaceError, and display() visits that payload to choose the wording,
 * so a new kind of payload needs a branch there as well. I/O failures are first reduced to an
 * IoError, a code paired with its text, whichever source reported them.
 */
#include "quorvel/workspace/core/workspace_error.hpp"

#include <fmt/format.h>

#include "quorvel/engine/text/file_bytes.hpp"

namespace quorvel::workspace {
namespace {

// Merges several lambdas into one callable, so std::visit picks the branch by payload type. As
// none of the lambdas passed below is generic, a payload type without a branch does not compile.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

IoError IoError::of(std::error_code code) {
    return IoError{code, code.message()};
}

IoError IoError::of(const engine::text::FileReadError& error) {
    return IoError{error.code, error.text};
}

IoError IoError::larger_than(std::string_view what, std::size_t max_bytes) {
    return IoError{std::make_error_code(std::errc::file_too_large),
                   engine::text::larger_than_text(what, max_bytes)};
}

// The errno value comes in as an argument, so a caller has to take it before another call can
// overwrite it.
IoError IoError::from_errno(int err) {
    return of(std::error_code(err, std::system_category()));
}

WorkspaceError WorkspaceError::io(std::filesystem::path path, IoError error) {
    return WorkspaceError(Io{std::move(path), std::move(error)});
}

WorkspaceError WorkspaceError::parse(std::filesystem::path path, std::string message) {
    return WorkspaceError(Parse{std::move(path), std::move(message)});
}

WorkspaceError WorkspaceError::not_found(std::string kind, std::string name,
                                         std::optional<std::string> hint) {
    return WorkspaceError(NotFound{std::move(kind), std::move(name), std::move(hint)});
}

WorkspaceError WorkspaceError::missing_secrets(std::vector<std::string> names) {
    return WorkspaceError(MissingSecrets{std::move(names)});
}

WorkspaceError WorkspaceError::message(std::string text) {
    return WorkspaceError(Message{std::move(text)});
}

WorkspaceError WorkspaceError::engine(engine::EngineError error) {
    return WorkspaceError(Engine{std::move(error)});
}

// Consumes the error and hands it back by move, so it can be chained onto a temporary. A hint
// given to a payload other than NotFound is dropped, and an earlier hint is replaced.
WorkspaceError WorkspaceError::with_hint(std::string hint) && {
    if (auto* nf = std::get_if<NotFound>(&payload_)) nf->hint = std::move(hint);
    return std::move(*this);
}

std::string WorkspaceError::display() const {
    return std::visit(
        Overloaded{
            [](const Io& e) { return fmt::format("{}: {}", e.path.string(), e.error.text); },
            [](const Parse& e) { return fmt::format("{}: {}", e.path.string(), e.message); },
            [](const NotFound& e) {
                std::string out = fmt::format("{} '{}' not found", e.kind, e.name);
                // Kind "request", name "ping" and hint "in a.yaml" give: request 'ping' not found
                // — in a.yaml.
                if (e.hint) out += fmt::format(" \u2014 {}", *e.hint);
                return out;
            },
            [](const MissingSecrets& e) {
                // One name gives "missing secret: A", two give "missing secrets: A, B"; an empty
                // list also takes the plural.
                return fmt::format("missing secret{}: {}", e.names.size() == 1 ? "" : "s",
                                   fmt::join(e.names, ", "));
            },
            [](const Message& e) { return e.text; },
            [](const Engine& e) { return e.error.display(); },
        },
        payload_);
}

}  // namespace quorvel::workspace
