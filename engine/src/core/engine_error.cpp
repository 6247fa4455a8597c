/*
 * Makes engine errors and writes their text. Each factory wraps its arguments in one alternative
 * of the variant; display then visits the variant and puts the prefix at the alternative's index
 * before the message. The order of the alternatives and of kPrefixes must therefore stay in step.
 * An unresolved variable is the exception: it carries a name and a location, and its sentence is
 * built from both.
 */
#include "quorvel/engine/core/engine_error.hpp"

#include <fmt/format.h>

#include <array>
#include <type_traits>

namespace quorvel::engine {
namespace {

// What each kind's text is shown after, in the order of Kind; the last kind,
// UnresolvedVariable, writes its own sentence.
constexpr std::array<std::string_view, std::variant_size_v<EngineError::Value> - 1> kPrefixes = {
    "HTTP request failed",
    "not implemented",
    "pipeline references unknown request",
    "extraction failed",
    "spec resolution failed",
    "import failed",
    "auth failed",
    "body failed",
    "gRPC failed",
    "transport setup failed",
    "script failed",
    "route matcher failed",
    "GraphQL failed",
    "WebSocket failed",
    "MCP failed",
    "timed out",
};

}  // namespace

EngineError EngineError::http(std::string message) {
    return {Http{std::move(message)}};
}
// Takes a view where the other factories take a string to move in, and makes no string here, so a
// literal is the fitting argument.
EngineError EngineError::not_implemented(std::string_view what) {
    return {NotImplemented{what}};
}
EngineError EngineError::unknown_request(std::string message) {
    return {UnknownRequest{std::move(message)}};
}
EngineError EngineError::extraction(std::string message) {
    return {Extraction{std::move(message)}};
}
EngineError EngineError::spec_resolution(std::string message) {
    return {SpecResolution{std::move(message)}};
}
EngineError EngineError::import(std::string message) {
    return {Import{std::move(message)}};
}
EngineError EngineError::auth(std::string message) {
    return {Auth{std::move(message)}};
}
EngineError EngineError::body(std::string message) {
    return {Body{std::move(message)}};
}
EngineError EngineError::grpc(std::string message) {
    return {Grpc{std::move(message)}};
}
EngineError EngineError::transport(std::string message) {
    return {Transport{std::move(message)}};
}
EngineError EngineError::script(std::string message) {
    return {Script{std::move(message)}};
}
EngineError EngineError::route_matcher(std::string message) {
    return {RouteMatcher{std::move(message)}};
}
EngineError EngineError::graphql(std::string message) {
    return {Graphql{std::move(message)}};
}
EngineError EngineError::web_socket(std::string message) {
    return {WebSocket{std::move(message)}};
}
EngineError EngineError::mcp(std::string message) {
    return {Mcp{std::move(message)}};
}
EngineError EngineError::timeout(std::string message) {
    return {Timeout{std::move(message)}};
}
EngineError EngineError::unresolved_variable(std::string name, std::string location) {
    return {UnresolvedVariable{std::move(name), std::move(location)}};
}

std::string_view unresolved_variable_reason(std::string_view location) {
    // The location is free text matched by its wording: "chain node" and "pipeline step" count
    // anywhere, "node " only at the start. Rewording a location where it is made can change the
    // reason shown.
    const bool in_chain = location.find("chain node") != std::string_view::npos ||
                          location.find("pipeline step") != std::string_view::npos ||
                          location.starts_with("node ");
    return in_chain ? "no earlier step produced it" : "not defined in the environment";
}

std::string EngineError::display() const {
    return std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, UnresolvedVariable>) {
                // In a format string two braces print one, so four print two: name "token" and
                // location "url" give "unresolved variable {{token}} in url — not defined in the
                // environment".
                return fmt::format("unresolved variable {{{{{}}}}} in {} — {}", e.name, e.location,
                                   unresolved_variable_reason(e.location));
            } else if constexpr (std::is_same_v<T, NotImplemented>) {
                return fmt::format("{}: {}", kPrefixes[value.index()], e.what);
            } else {
                // The prefix array has one entry fewer than the variant, which fits only while
                // UnresolvedVariable is the last alternative. A new kind added without a prefix
                // still compiles and leaves the last entry empty.
                return fmt::format("{}: {}", kPrefixes[value.index()], e.message);
            }
        },
        value);
}

}  // namespace quorvel::engine
