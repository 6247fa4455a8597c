#pragma once
// The engine's one error type. Every fallible engine operation returns it as
// the error half of a std::expected; it is never thrown. The runner shows it
// by its text and maps its kind to an exit status.

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::engine {

class [[nodiscard]] EngineError {
  public:
    // A new kind needs its prefix in prefix_of (engine_error.cpp) and its exit
    // status in the runner; both are exhaustive switches, so the build says so.
    enum class Kind : std::uint8_t {
        Http,            // an HTTP transfer failed (connect, TLS, protocol, size limit)
        NotImplemented,  // a protocol without a single-shot send (WebSocket)
        UnknownRequest,  // a chain node names a request the workspace does not have
        Extraction,      // a JSONPath or XPath extraction found nothing usable
        SpecResolution,  // an API description cannot be fetched, read or bundled
        Import,          // no road of this program raises it; kept for callers that match on it
        Auth,            // a credential cannot be had or placed
        Body,            // a request body or a substituted text cannot be built
        Grpc,            // a gRPC call, its descriptors or its messages failed
        Transport,       // client or channel set-up failed (proxy, CA bundle, client certificate)
        Script,          // a hook, script node or auth script failed or was stopped
        RouteMatcher,    // a route matcher cannot be read or applied
        Graphql,         // a GraphQL request cannot be built
        WebSocket,       // no road of this program raises it (WebSocket sends are NotImplemented)
        Mcp,             // an MCP session or tool call failed
        Timeout,         // a request's time-out or a chain's time budget cut the work
        Memory,          // an allocation failed: the work was stopped, never aborted
        UnresolvedVariable,  // a placeholder no variable resolves, under the strict check
    };

    // Where an unresolved placeholder's variable was looked for: a request
    // reads the environment, a chain reads what its earlier steps produced.
    enum class Scope : std::uint8_t { environment, earlier_step };

    // A {{name}} placeholder that no variable resolves, and the label of the
    // text it stood in ("url", "header X-Id", possibly extended by a caller).
    struct Unresolved {
        std::string name;
        std::string location;
        Scope scope = Scope::environment;
        friend bool operator==(const Unresolved&, const Unresolved&) = default;
    };

    // One factory per kind, so a call site names the kind and its text only.
    static EngineError http(std::string message) { return {Kind::Http, std::move(message)}; }
    static EngineError not_implemented(std::string_view what) {
        return {Kind::NotImplemented, std::string(what)};
    }
    static EngineError unknown_request(std::string message) {
        return {Kind::UnknownRequest, std::move(message)};
    }
    static EngineError extraction(std::string message) {
        return {Kind::Extraction, std::move(message)};
    }
    static EngineError spec_resolution(std::string message) {
        return {Kind::SpecResolution, std::move(message)};
    }
    static EngineError import(std::string message) { return {Kind::Import, std::move(message)}; }
    static EngineError auth(std::string message) { return {Kind::Auth, std::move(message)}; }
    static EngineError body(std::string message) { return {Kind::Body, std::move(message)}; }
    static EngineError grpc(std::string message) { return {Kind::Grpc, std::move(message)}; }
    static EngineError transport(std::string message) {
        return {Kind::Transport, std::move(message)};
    }
    static EngineError script(std::string message) { return {Kind::Script, std::move(message)}; }
    static EngineError route_matcher(std::string message) {
        return {Kind::RouteMatcher, std::move(message)};
    }
    static EngineError graphql(std::string message) { return {Kind::Graphql, std::move(message)}; }
    static EngineError web_socket(std::string message) {
        return {Kind::WebSocket, std::move(message)};
    }
    static EngineError mcp(std::string message) { return {Kind::Mcp, std::move(message)}; }
    static EngineError timeout(std::string message) { return {Kind::Timeout, std::move(message)}; }
    // Work that needed more memory than the system would give.
    static EngineError memory(std::string message) { return {Kind::Memory, std::move(message)}; }
    static EngineError unresolved_variable(std::string name, std::string location,
                                           Scope scope = Scope::environment) {
        EngineError error{Kind::UnresolvedVariable, {}};
        error.unresolved_ = {std::move(name), std::move(location), scope};
        return error;
    }

    Kind kind() const { return kind_; }

    // The text shown after the kind's prefix; empty for an unresolved
    // variable, which writes its own sentence from unresolved().
    const std::string& message() const { return message_; }

    // The placeholder, when the kind is UnresolvedVariable; null otherwise.
    const Unresolved* unresolved() const {
        return kind_ == Kind::UnresolvedVariable ? &unresolved_ : nullptr;
    }
    Unresolved* unresolved() { return kind_ == Kind::UnresolvedVariable ? &unresolved_ : nullptr; }

    // Puts "<context>: " before the message (an unresolved variable, which
    // has none, is left as it is).
    EngineError& prefix_message(std::string_view context);

    // The text shown to users.
    std::string display() const;

    friend bool operator==(const EngineError&, const EngineError&) = default;

  private:
    EngineError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
    Unresolved unresolved_;
};

// What a kind's text is shown after.
std::string_view prefix_of(EngineError::Kind kind);

}  // namespace quorvel::engine

template <>
struct fmt::formatter<quorvel::engine::EngineError> : fmt::formatter<std::string_view> {
    auto format(const quorvel::engine::EngineError& error, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.display(), ctx);
    }
};
