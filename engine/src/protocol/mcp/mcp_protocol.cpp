/*
 * Runs one tool call as a sequence of HTTP messages and folds their answers into a single
 * response. call_tool fixes the order: the request is checked before anything is sent, then the
 * handshake fills an McpSession, whose id and protocol version go into the headers of the messages
 * after it. The replies to initialize and tools/call pass through rpc_message, which finds the one
 * with the expected id, and then rpc_outcome, which splits it into error or result. McpProtocol
 * only forwards to call_tool, with or without a context.
 */
#include "protocol/mcp/mcp_protocol.hpp"

#include <fmt/format.h>

#include <chrono>

#include "path/value_extraction.hpp"
#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine {
namespace protocol::mcp {
namespace {

using Json = nlohmann::ordered_json;

bool is_success(const EngineResponse& response) {
    return response.status >= 200 && response.status <= 299;
}

SendResult post(ProtocolHandler& http, const schema::Request& request, const McpSession& session,
                const Json* message, const SendContext* context) {
    auto form = to_http_request(request, session, message);
    // A request that cannot be built comes back as the same kind of error as a failed send, so
    // callers check one result.
    if (!form) return std::unexpected(std::move(form.error()));
    return context ? http.send_with(*form, *context) : http.send(*form);
}

Json initialize_message() {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    // Must equal the id that call_tool passes to rpc_message for this answer; the tool call uses
    // 2, so the two replies cannot be confused.
    message["id"] = 1;
    message["method"] = "initialize";
    Json params = Json::object();
    params["protocolVersion"] = kProtocolVersion;
    params["capabilities"] = Json::object();
    params["clientInfo"] = Json{{"name", kClientName}, {"version", kClientVersion}};
    message["params"] = std::move(params);
    return message;
}

// Carries no "id", which in JSON-RPC makes it a notification: no reply is due, and call_tool looks
// for none.
Json initialized_message() {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = "notifications/initialized";
    return message;
}

Json tool_call_message(const std::string& tool, Json arguments) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = 2;
    message["method"] = "tools/call";
    Json params = Json::object();
    params["name"] = tool;
    params["arguments"] = std::move(arguments);
    message["params"] = std::move(params);
    return message;
}

// The data of each event of an event-stream body, parsed; events whose data
// is not JSON are skipped.
std::vector<Json> event_stream_values(std::string_view body) {
    std::vector<Json> values;
    std::optional<std::string> data;
    // Closes the event gathered so far. Without data it does nothing, so repeated blank lines, or
    // events with no data line, add no value.
    auto finish_event = [&] {
        if (data) {
            if (auto value = text::parse_json(*data)) values.push_back(std::move(*value));
        }
        data.reset();
    };
    while (true) {
        const auto newline = body.find('\n');
        // On the last line `newline` is npos and substr takes all that is left, so a body without
        // a final line feed loses nothing.
        std::string_view line = body.substr(0, newline);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            finish_event();
        } else if (line.starts_with("data:")) {
            // Only one space after the colon belongs to the format; further ones are data. Lines
            // of other fields, such as "event:" or "id:", match no branch and are passed over.
            line.remove_prefix(5);
            if (line.starts_with(' ')) line.remove_prefix(1);
            // Several data lines make one text joined by line feeds: "data: [1," followed by
            // "data: 2]" gives "[1,\n2]", which parses as one array. Parsing line by line would
            // lose both halves.
            if (data) {
                data->push_back('\n');
                data->append(line);
            } else {
                data.emplace(line);
            }
        }
        // Has to come before the remove_prefix: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would never end.
        if (newline == std::string_view::npos) break;
        body.remove_prefix(newline + 1);
    }
    // A body that stops without a closing blank line still yields its last event.
    finish_event();
    return values;
}

// Matches integer ids only; a string "1" or a floating-point 1.0 is no match. The sign is tested
// before the cast because a negative id would otherwise wrap to a huge unsigned number.
bool has_id(const Json& candidate, std::uint64_t id) {
    if (!candidate.is_object()) return false;
    const auto it = candidate.find("id");
    if (it == candidate.end()) return false;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() == id;
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return value >= 0 && static_cast<std::uint64_t>(value) == id;
    }
    return false;
}

}  // namespace

void set_header(schema::TextMap& headers, std::string_view name, std::string value) {
    // Erasing first keeps a caller's "Accept" from travelling beside the "accept" set here with a
    // different value.
    std::erase_if(headers, [&](const auto& entry) {
        return engine::equals_ignoring_ascii_case(entry.first, name);
    });
    headers.insert_or_assign(std::string(name), std::move(value));
}

std::expected<schema::Request, EngineError> to_http_request(const schema::Request& request,
                                                            const McpSession& session,
                                                            const Json* message) {
    // Works on a copy, so the caller's request stays intact for the next message of the session,
    // and whatever is not overwritten below goes along with each message.
    schema::Request http = request;
    http.protocol = schema::Protocol::http;
    http.grpc.reset();
    http.graphql.reset();
    http.langgraph.reset();
    http.mcp.reset();
    if (message) {
        http.method = schema::HttpMethod::POST;
        http.body = schema::Body{"application/json", text::compact_json(*message), {}, {}, {}};
    } else {
        http.method = schema::HttpMethod::DELETE;
        // The copy may still hold a body from the caller's request, which must not go out with the
        // DELETE.
        http.body.reset();
    }
    set_header(http.headers, "accept", "application/json, text/event-stream");
    if (session.session_id) {
        set_header(http.headers, "mcp-session-id", *session.session_id);
    }
    // The initialize message already carries this header, with the default version from
    // McpSession; later messages carry the version the server answered with, if it gave one.
    set_header(http.headers, "mcp-protocol-version", session.protocol_version);
    return http;
}

std::expected<Json, EngineError> parse_arguments(const std::optional<std::string>& arguments) {
    if (!arguments) return Json::object();
    const std::string_view trimmed = text::trim(*arguments);
    // Blank text is handled before parsing, since the parser would report it as invalid JSON.
    // Valid JSON of another kind, such as "[1]", gets its own error further down.
    if (trimmed.empty()) return Json::object();
    auto parsed = text::parse_json(trimmed);
    if (!parsed) {
        return std::unexpected(
            EngineError::mcp(fmt::format("invalid tool arguments JSON: {}", parsed.error())));
    }
    if (!parsed->is_object()) {
        return std::unexpected(EngineError::mcp(fmt::format(
            "tool arguments must be a JSON object, got {}", text::json_kind_phrase(*parsed))));
    }
    return std::move(*parsed);
}

std::expected<Json, EngineError> rpc_message(const EngineResponse& response, std::uint64_t id) {
    std::vector<Json> candidates;
    bool event_stream = false;
    if (const auto type = response.header("content-type")) {
        const std::string folded = text::to_lower_ascii(*type);
        // A substring search in the folded text, so "Text/Event-Stream; charset=utf-8" counts as
        // well. Without a content type the body is read as JSON.
        event_stream = folded.find("text/event-stream") != std::string::npos;
    }
    if (event_stream) {
        candidates = event_stream_values(response.body);
    } else {
        auto parsed = text::parse_json(response.body);
        if (!parsed) {
            return std::unexpected(
                EngineError::mcp(fmt::format("the MCP response is not JSON: {} — {}",
                                             parsed.error(), reply_excerpt(response.body))));
        }
        // A batch is flattened into its elements, so the id search below treats it like a single
        // reply.
        if (parsed->is_array()) {
            for (auto& element : *parsed)
                candidates.push_back(std::move(element));
        } else {
            candidates.push_back(std::move(*parsed));
        }
    }
    // The first match wins. Notifications and replies to other ids are passed over, which lets a
    // server send progress events ahead of the reply.
    for (auto& candidate : candidates) {
        if (has_id(candidate, id)) return std::move(candidate);
    }
    return std::unexpected(EngineError::mcp(fmt::format(
        "the MCP response carried no reply to request {} — {}", id, reply_excerpt(response.body))));
}

std::expected<std::pair<bool, Json>, EngineError> rpc_outcome(const Json& reply) {
    if (reply.is_object()) {
        // `error` is looked for first, so a reply that holds both members counts as an error. Only
        // presence matters for `result`: a null result is still a result.
        if (const auto error = reply.find("error"); error != reply.end())
            return std::pair{true, *error};
        if (const auto result = reply.find("result"); result != reply.end()) {
            return std::pair{false, *result};
        }
    }
    return std::unexpected(
        EngineError::mcp(fmt::format("the MCP reply carried neither `result` nor `error` — {}",
                                     reply_excerpt(text::compact_json(reply)))));
}

std::string reply_excerpt(std::string_view body) {
    // Cut to 160 characters before folding, so a huge body is not processed whole. Trimming comes
    // before the empty test, so a body of nothing but white space is reported as empty.
    const std::string line = path::one_line(text::first_chars(body, 160));
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return "the response body was empty";
    return fmt::format("got: {}", trimmed);
}

SendResult call_tool(ProtocolHandler& http, const schema::Request& request,
                     const SendContext* context) {
    if (!request.mcp)
        return std::unexpected(
            EngineError::mcp("request is missing MCP call details (no tool named)"));
    if (text::trim(request.mcp->tool).empty()) {
        return std::unexpected(EngineError::mcp("the MCP call names no tool"));
    }
    auto arguments = parse_arguments(request.mcp->arguments);
    if (!arguments) return std::unexpected(std::move(arguments.error()));

    // The clock spans the whole session, from the handshake to the closing DELETE, and not just
    // the tool call.
    const auto started = std::chrono::steady_clock::now();
    McpSession session;

    const Json initialize = initialize_message();
    auto init = post(http, request, session, &initialize, context);
    if (!init) return init;
    // Returned before any parsing, so the caller sees the server's own status and body, for
    // example a 401 from the handshake.
    if (!is_success(*init)) return init;
    auto init_reply = rpc_message(*init, 1);
    if (!init_reply) return std::unexpected(std::move(init_reply.error()));
    auto init_outcome = rpc_outcome(*init_reply);
    if (!init_outcome) return std::unexpected(std::move(init_outcome.error()));
    if (init_outcome->first) {
        const Json& error = init_outcome->second;
        const auto message = error.is_object() ? error.find("message") : error.end();
        // The error's text is used only when `error` is an object with a string `message`;
        // otherwise the report says "(no message)". The object test comes first, so `message` is
        // never compared or read for other kinds of JSON.
        const bool named = error.is_object() && message != error.end() && message->is_string();
        return std::unexpected(EngineError::mcp(
            fmt::format("the server refused the MCP handshake: {}",
                        named ? message->get<std::string>() : std::string("(no message)"))));
    }
    if (const auto id = init->header("mcp-session-id")) session.session_id = std::string(*id);
    const Json& init_result = init_outcome->second;
    if (init_result.is_object()) {
        if (const auto version = init_result.find("protocolVersion");
            version != init_result.end() && version->is_string()) {
            session.protocol_version = version->get<std::string>();
        }
    }

    // Sent only after the session id and version are stored, because its headers are built from
    // them.
    const Json initialized = initialized_message();
    (void)post(http, request, session, &initialized, context);  // its answer does not matter

    const Json call = tool_call_message(request.mcp->tool, std::move(*arguments));
    auto called = post(http, request, session, &call, context);

    // Sent whether or not the tool call worked, and before its result is examined, because the
    // returns below would otherwise skip it and leave the session open on the server.
    if (session.session_id) (void)post(http, request, session, nullptr, context);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);

    // `called` is tested first because a failed send holds no response to read a status from.
    if (!called || !is_success(*called)) return called;
    auto reply = rpc_message(*called, 2);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto outcome = rpc_outcome(*reply);
    if (!outcome) return std::unexpected(std::move(outcome.error()));

    const auto& [is_error, member] = *outcome;
    bool failed = is_error;
    if (!failed && member.is_object()) {
        const auto flag = member.find("isError");
        // Only a boolean true marks the tool's result as failed; a missing flag or the string
        // "true" does not. A JSON-RPC error has failed already and skips this test.
        failed = flag != member.end() && flag->is_boolean() && flag->get<bool>();
    }
    // Keeps what else the tools/call answer carried, such as its headers. `member` belongs to
    // `outcome`, so moving the answer away leaves it valid.
    EngineResponse response = std::move(*called);
    response.status = failed ? 500 : 200;
    response.body = text::pretty_json(member);
    // This and `timing` come from the tools/call exchange alone and would not match the rewritten
    // body and the duration of the whole session.
    response.raw_body.reset();
    response.duration_ms = static_cast<Millis128>(elapsed.count());
    response.timing.reset();
    return response;
}

}  // namespace protocol::mcp

SendResult McpProtocol::send(const schema::Request& request) {
    return protocol::mcp::call_tool(*http_, request, nullptr);
}

SendResult McpProtocol::send_with(const schema::Request& request, const SendContext& context) {
    return protocol::mcp::call_tool(*http_, request, &context);
}

}  // namespace quorvel::engine
