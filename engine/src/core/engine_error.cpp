#include "quorvel/engine/core/engine_error.hpp"

#include <fmt/format.h>

namespace quorvel::engine {
namespace {

struct Display {
    std::string operator()(const EngineError::Http& e) const {
        return fmt::format("HTTP request failed: {}", e.message);
    }
    std::string operator()(const EngineError::NotImplemented& e) const {
        return fmt::format("not implemented: {}", e.what);
    }
    std::string operator()(const EngineError::UnknownRequest& e) const {
        return fmt::format("pipeline references unknown request: {}", e.message);
    }
    std::string operator()(const EngineError::Extraction& e) const {
        return fmt::format("extraction failed: {}", e.message);
    }
    std::string operator()(const EngineError::SpecResolution& e) const {
        return fmt::format("spec resolution failed: {}", e.message);
    }
    std::string operator()(const EngineError::Import& e) const {
        return fmt::format("import failed: {}", e.message);
    }
    std::string operator()(const EngineError::Auth& e) const {
        return fmt::format("auth failed: {}", e.message);
    }
    std::string operator()(const EngineError::Body& e) const {
        return fmt::format("body failed: {}", e.message);
    }
    std::string operator()(const EngineError::Grpc& e) const {
        return fmt::format("gRPC failed: {}", e.message);
    }
    std::string operator()(const EngineError::Transport& e) const {
        return fmt::format("transport setup failed: {}", e.message);
    }
    std::string operator()(const EngineError::Script& e) const {
        return fmt::format("script failed: {}", e.message);
    }
    std::string operator()(const EngineError::RouteMatcher& e) const {
        return fmt::format("route matcher failed: {}", e.message);
    }
    std::string operator()(const EngineError::Graphql& e) const {
        return fmt::format("GraphQL failed: {}", e.message);
    }
    std::string operator()(const EngineError::WebSocket& e) const {
        return fmt::format("WebSocket failed: {}", e.message);
    }
    std::string operator()(const EngineError::Mcp& e) const {
        return fmt::format("MCP failed: {}", e.message);
    }
    std::string operator()(const EngineError::Timeout& e) const {
        return fmt::format("timed out: {}", e.message);
    }
    std::string operator()(const EngineError::UnresolvedVariable& e) const {
        return fmt::format("unresolved variable {{{{{}}}}} in {} — {}", e.name, e.location,
                           unresolved_variable_reason(e.location));
    }
};

}  // namespace

std::string_view unresolved_variable_reason(std::string_view location) {
    const bool in_chain = location.find("chain node") != std::string_view::npos ||
                          location.find("pipeline step") != std::string_view::npos ||
                          location.starts_with("node ");
    return in_chain ? "no earlier step produced it" : "not defined in the environment";
}

std::string EngineError::display() const {
    return std::visit(Display{}, value);
}

}  // namespace quorvel::engine
