#pragma once
// The Model Context Protocol over HTTP: each request of protocol mcp is one
// short session of JSON-RPC 2.0 messages, each its own HTTP POST through the
// engine's one HTTP handler: initialize, notifications/initialized,
// tools/call, and a DELETE that ends the session when the server named one.
// Replies may be JSON (a single reply or a batch) or an event stream. The
// tool's result (or JSON-RPC error) comes back pretty-printed as the body of
// an ordinary response: status 200, or 500 for an error or an isError
// result. A non-2xx answer to initialize or tools/call is returned as is.

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine {

class McpProtocol final : public ProtocolHandler {
  public:
    explicit McpProtocol(std::shared_ptr<ProtocolHandler> http) : http_(std::move(http)) {}
    SendResult send(const schema::Request& request) override;
    SendResult send_with(const schema::Request& request, const SendContext& context) override;

  private:
    std::shared_ptr<ProtocolHandler> http_;
};

namespace protocol::mcp {

inline constexpr std::string_view kProtocolVersion = "2025-06-18";
inline constexpr std::string_view kClientName = "quorvel";
inline constexpr std::string_view kClientVersion = "0.18.0";

struct McpSession {
    std::string protocol_version{kProtocolVersion};
    std::optional<std::string> session_id;
};

// One whole session; `context` absent sends with the handler's own settings.
SendResult call_tool(ProtocolHandler& http, const schema::Request& request,
                     const SendContext* context);

// The HTTP form of one message (none: the session-ending DELETE).
[[nodiscard]] std::expected<schema::Request, EngineError> to_http_request(
    const schema::Request& request, const McpSession& session,
    const nlohmann::ordered_json* message);

// Removes every header equal to `name` ignoring ASCII case, then sets it.
void set_header(schema::TextMap& headers, std::string_view name, std::string value);

// The tool arguments: an empty object when absent or blank; else a JSON object.
[[nodiscard]] std::expected<nlohmann::ordered_json, EngineError> parse_arguments(
    const std::optional<std::string>& arguments);

// The JSON-RPC reply with that id, from a JSON or event-stream body.
[[nodiscard]] std::expected<nlohmann::ordered_json, EngineError> rpc_message(
    const EngineResponse& response, std::uint64_t id);

// (is-error, the `error` or `result` member).
[[nodiscard]] std::expected<std::pair<bool, nlohmann::ordered_json>, EngineError> rpc_outcome(
    const nlohmann::ordered_json& reply);

// "got: " and the first 160 characters on one line, or "the response body
// was empty".
std::string reply_excerpt(std::string_view text);

}  // namespace protocol::mcp
}  // namespace quorvel::engine
