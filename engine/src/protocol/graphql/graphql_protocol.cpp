/*
 * Turns a GraphQL call into an ordinary HTTP POST and hands it to the wrapped HTTP handler. Both
 * send paths go through to_http_request first, and a conversion error is returned before the
 * handler is reached.
 */
#include "protocol/graphql/graphql_protocol.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine {
namespace protocol::graphql {

std::expected<schema::Request, EngineError> to_http_request(const schema::Request& request) {
    auto fail = [](std::string message) {
        return std::unexpected(EngineError::graphql(std::move(message)));
    };
    if (!request.graphql) return fail("request is missing GraphQL call details");
    const schema::GraphqlCall& call = *request.graphql;

    nlohmann::ordered_json variables = nlohmann::ordered_json::object();
    // Blank text counts as absent, so "  " is sent as {} and does not fail as invalid JSON.
    if (call.variables && !text::trim(*call.variables).empty()) {
        auto parsed = text::parse_json(*call.variables);
        if (!parsed) return fail(fmt::format("invalid variables JSON: {}", parsed.error()));
        variables = std::move(*parsed);
    }
    // Written by hand so the member order is fixed and numbers keep our form.
    std::string body = "{\"query\":";
    // The query goes through JSON string escaping, since quotes and line breaks in it would
    // otherwise break the body.
    text::append_json_string(body, call.query);
    body += ",\"variables\":";
    text::append_compact_json(body, variables);
    if (call.operation_name) {
        body += ",\"operationName\":";
        text::append_json_string(body, *call.operation_name);
    }
    body += "}";

    // Work on a copy, so the fields not set below carry over. `call` still points into the
    // caller's request, so resetting the copy's graphql leaves it intact.
    schema::Request http = request;
    http.protocol = schema::Protocol::http;
    http.method = schema::HttpMethod::POST;
    http.graphql.reset();
    http.body = schema::Body{"application/json", std::move(body), {}, {}, {}};
    return http;
}

}  // namespace protocol::graphql

SendResult GraphqlProtocol::send(const schema::Request& request) {
    auto http = protocol::graphql::to_http_request(request);
    if (!http) return std::unexpected(std::move(http.error()));
    return http_->send(*http);
}

SendResult GraphqlProtocol::send_with(const schema::Request& request, const SendContext& context) {
    auto http = protocol::graphql::to_http_request(request);
    if (!http) return std::unexpected(std::move(http.error()));
    return http_->send_with(*http, context);
}

}  // namespace quorvel::engine
