#pragma once
// The engine's one error type. Every fallible engine operation returns it as
// the error half of a std::expected; it is never thrown. The runner shows it
// by its text and maps its kind to an exit status.

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel::engine {

struct [[nodiscard]] EngineError {
    // Each variant but the last carries one text and shows as its kind's
    // fixed prefix (one table, in engine_error.cpp), ": " and the text.
    struct Http {
        std::string message;  // the HTTP client's own error text
        friend bool operator==(const Http&, const Http&) = default;
    };
    struct NotImplemented {
        std::string_view what;  // must point at static storage
        friend bool operator==(const NotImplemented&, const NotImplemented&) = default;
    };
    struct UnknownRequest {
        std::string message;
        friend bool operator==(const UnknownRequest&, const UnknownRequest&) = default;
    };
    struct Extraction {
        std::string message;
        friend bool operator==(const Extraction&, const Extraction&) = default;
    };
    struct SpecResolution {
        std::string message;
        friend bool operator==(const SpecResolution&, const SpecResolution&) = default;
    };
    struct Import {
        std::string message;
        friend bool operator==(const Import&, const Import&) = default;
    };
    struct Auth {
        std::string message;
        friend bool operator==(const Auth&, const Auth&) = default;
    };
    struct Body {
        std::string message;
        friend bool operator==(const Body&, const Body&) = default;
    };
    struct Grpc {
        std::string message;
        friend bool operator==(const Grpc&, const Grpc&) = default;
    };
    struct Transport {
        std::string message;
        friend bool operator==(const Transport&, const Transport&) = default;
    };
    struct Script {
        std::string message;
        friend bool operator==(const Script&, const Script&) = default;
    };
    struct RouteMatcher {
        std::string message;
        friend bool operator==(const RouteMatcher&, const RouteMatcher&) = default;
    };
    struct Graphql {
        std::string message;
        friend bool operator==(const Graphql&, const Graphql&) = default;
    };
    struct WebSocket {
        std::string message;
        friend bool operator==(const WebSocket&, const WebSocket&) = default;
    };
    struct Mcp {
        std::string message;
        friend bool operator==(const Mcp&, const Mcp&) = default;
    };
    struct Timeout {
        std::string message;
        friend bool operator==(const Timeout&, const Timeout&) = default;
    };
    // A {{name}} placeholder that no variable resolves, and the label of the
    // text it stood in ("url", "header X-Id", possibly prefixed by a caller).
    struct UnresolvedVariable {
        std::string name;
        std::string location;
        friend bool operator==(const UnresolvedVariable&, const UnresolvedVariable&) = default;
    };

    // The variant order is part of the contract: kind() indexes it.
    using Value = std::variant<Http, NotImplemented, UnknownRequest, Extraction, SpecResolution,
                               Import, Auth, Body, Grpc, Transport, Script, RouteMatcher, Graphql,
                               WebSocket, Mcp, Timeout, UnresolvedVariable>;

    enum class Kind : std::uint8_t {
        Http,
        NotImplemented,
        UnknownRequest,
        Extraction,
        SpecResolution,
        Import,
        Auth,
        Body,
        Grpc,
        Transport,
        Script,
        RouteMatcher,
        Graphql,
        WebSocket,
        Mcp,
        Timeout,
        UnresolvedVariable,
    };

    Value value;

    // One factory per kind, so a call site names the kind and its text only.
    static EngineError http(std::string message);
    static EngineError not_implemented(std::string_view what);  // static storage
    static EngineError unknown_request(std::string message);
    static EngineError extraction(std::string message);
    static EngineError spec_resolution(std::string message);
    static EngineError import(std::string message);
    static EngineError auth(std::string message);
    static EngineError body(std::string message);
    static EngineError grpc(std::string message);
    static EngineError transport(std::string message);
    static EngineError script(std::string message);
    static EngineError route_matcher(std::string message);
    static EngineError graphql(std::string message);
    static EngineError web_socket(std::string message);
    static EngineError mcp(std::string message);
    static EngineError timeout(std::string message);
    static EngineError unresolved_variable(std::string name, std::string location);

    Kind kind() const { return static_cast<Kind>(value.index()); }

    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }

    // The text shown to users.
    std::string display() const;

    friend bool operator==(const EngineError&, const EngineError&) = default;
};

// The reason an unresolved-variable error gives, chosen from its location:
// placeholders in chain steps point at an earlier step, others at the
// environment.
std::string_view unresolved_variable_reason(std::string_view location);

}  // namespace quorvel::engine

template <>
struct fmt::formatter<quorvel::engine::EngineError> : fmt::formatter<std::string_view> {
    auto format(const quorvel::engine::EngineError& error, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.display(), ctx);
    }
};
