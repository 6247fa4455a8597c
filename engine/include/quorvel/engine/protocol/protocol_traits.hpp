#pragma once
// What each protocol is, written once: how its exchange goes, where a token
// bound for the JSON body goes, and how listings name it. A new protocol is
// one case in protocol_traits, which the compiler asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/schema/records/enums.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::protocol {

// How a request's exchange goes. Only a single exchange can be a chain step
// (later nodes read its response) or a structured report's test case.
enum class Exchange : std::uint8_t {
    single,  // one request, one response
    stream,  // one request, a stream of events; sent, shown, never tested
    duplex,  // a session of messages both ways, with no single-shot send
};

// The JSON text of a protocol's call record that takes the place of a body;
// null when the request has no such call.
using CallJsonSlot = std::optional<std::string>* (*)(schema::Request&);

struct ProtocolTraits {
    Exchange exchange = Exchange::single;
    // Where a token injected into the JSON body goes: this slot of the call
    // (written as "{}" when empty), or, when null, the request's own body.
    CallJsonSlot call_json = nullptr;
    std::string_view label;  // how messages name the protocol ("gRPC", "LangGraph")
};

constexpr ProtocolTraits protocol_traits(schema::Protocol protocol) {
    using enum schema::Protocol;
    switch (protocol) {
        case http:
            return {.label = "HTTP"};
        case grpc:
            return {.call_json = [](schema::Request& r) -> std::optional<std::string>* {
                        return r.grpc ? &r.grpc->message : nullptr;
                    },
                    .label = "gRPC"};
        case graphql:
            return {.call_json = [](schema::Request& r) -> std::optional<std::string>* {
                        return r.graphql ? &r.graphql->variables : nullptr;
                    },
                    .label = "GraphQL"};
        case websocket:
            return {.exchange = Exchange::duplex, .label = "WebSocket"};
        case langgraph:
            return {.exchange = Exchange::stream, .label = "LangGraph"};
        case mcp:
            return {.call_json = [](schema::Request& r) -> std::optional<std::string>* {
                        return r.mcp ? &r.mcp->arguments : nullptr;
                    },
                    .label = "MCP"};
    }
    return {};
}

namespace detail {
constexpr bool every_protocol_has_a_label() {
    for (std::size_t i = 0; i < schema::EnumTraits<schema::Protocol>::canonical.size(); ++i) {
        if (protocol_traits(static_cast<schema::Protocol>(i)).label.empty()) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::every_protocol_has_a_label(), "messages name every protocol by its label");

// How listings show the protocol: "Http", "Grpc", "Graphql", ...
constexpr std::string_view display_name(schema::Protocol protocol) {
    return schema::display_name_of(protocol);
}

}  // namespace quorvel::engine::protocol
