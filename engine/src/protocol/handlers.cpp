#include "quorvel/engine/protocol/handlers.hpp"

#include "protocol/graphql/graphql_protocol.hpp"
#include "protocol/grpc/grpc_protocol.hpp"
#include "protocol/mcp/mcp_protocol.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"

namespace quorvel::engine::protocol {
namespace {

using MakeHandler = std::shared_ptr<ProtocolHandler> (*)(const HandlerBase& base);

struct HandlerRow {
    // The handler of the protocol's requests, made over the filled base;
    // null: the protocol has none.
    MakeHandler make = nullptr;
    // What a send of the protocol is told when the set has no handler for it.
    std::string_view missing;
    // The authentication code sends token requests of the protocol.
    bool token_requests = false;
};

std::shared_ptr<ProtocolHandler> base_http(const HandlerBase& base) {
    return base.http;
}
std::shared_ptr<ProtocolHandler> base_grpc(const HandlerBase& base) {
    return base.grpc;
}
// A handler that turns its protocol's requests into HTTP exchanges and sends
// them through the base HTTP handler.
template <class Handler>
std::shared_ptr<ProtocolHandler> over_http(const HandlerBase& base) {
    return std::make_shared<Handler>(base.http);
}

// A new protocol is one case here: its handler, usually its own folder's
// class over the base handlers.
constexpr HandlerRow handler_row(schema::Protocol protocol) {
    using enum schema::Protocol;
    switch (protocol) {
        case http:
            return {.make = base_http,
                    .missing =
                        "this engine was made without an HTTP handler, so it cannot send "
                        "HTTP requests",
                    .token_requests = true};
        case grpc:
            return {.make = base_grpc,
                    .missing =
                        "this engine was made without a gRPC handler, so it cannot send "
                        "gRPC requests",
                    .token_requests = true};
        case graphql:
            return {.make = over_http<GraphqlProtocol>,
                    .missing =
                        "this engine was made without a GraphQL handler, so it cannot "
                        "send GraphQL requests"};
        case websocket:
            return {.missing = "websocket has no single-shot send; use open_duplex"};
        case langgraph:
            // A LangGraph run is an HTTP exchange whose answer is a stream.
            return {.make = base_http,
                    .missing =
                        "this engine was made without a LangGraph handler, so it cannot "
                        "send LangGraph requests"};
        case mcp:
            return {.make = over_http<McpProtocol>,
                    .missing =
                        "this engine was made without an MCP handler, so it cannot send "
                        "MCP requests"};
    }
    return {};
}

constexpr bool every_protocol_says_why_it_has_no_handler() {
    for (std::size_t i = 0; i < kProtocolCount; ++i) {
        if (handler_row(static_cast<schema::Protocol>(i)).missing.empty()) return false;
    }
    return true;
}
static_assert(every_protocol_says_why_it_has_no_handler(),
              "a send of a protocol without a handler fails naming why");

}  // namespace

std::string_view Handlers::missing(schema::Protocol protocol) {
    return handler_row(protocol).missing;
}

bool Handlers::carries_token_requests(schema::Protocol protocol) {
    return handler_row(protocol).token_requests;
}

void Handlers::set_options(const SendOptions& options) const {
    grpc_->set_options(options);
    http_->set_options(options);
}

Handlers Handlers::with(schema::Protocol protocol, std::shared_ptr<ProtocolHandler> handler) && {
    by_protocol_[static_cast<std::size_t>(protocol)] = std::move(handler);
    return std::move(*this);
}

Handlers make_handlers(HandlerBase base) {
    if (!base.http) base.http = std::make_shared<http::HttpProtocol>(base.connect_timeout);
    if (!base.grpc) base.grpc = std::make_shared<grpc::GrpcProtocol>(base.connect_timeout);
    Handlers handlers;
    for (std::size_t i = 0; i < kProtocolCount; ++i) {
        const HandlerRow row = handler_row(static_cast<schema::Protocol>(i));
        if (row.make && (row.token_requests || !base.token_requests_only))
            handlers.by_protocol_[i] = row.make(base);
    }
    handlers.http_ = std::move(base.http);
    handlers.grpc_ = std::move(base.grpc);
    return handlers;
}

}  // namespace quorvel::engine::protocol
