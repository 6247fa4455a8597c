/*
 * Sends one sign-in request and sorts the result into three cases: no reply at all, a reply
 * outside 2xx, and a success, whose body goes back unparsed for the calling flow to read.
 */
#include <fmt/format.h>

#include "auth/failure_body.hpp"
#include "auth/integration/integration_resolver.hpp"
#include "auth/oauth/token_reply.hpp"

namespace quorvel::engine::auth::integration {

std::expected<protocol::http::PlainResponse, EngineError> post_json_sign_in(
    const FlowInput& input, const std::string& url, const nlohmann::ordered_json& body,
    protocol::http::HeaderPairs headers) {
    auto response =
        oauth::post_json(input.client, url, body, input.context.deadline, std::move(headers));
    if (!response) {
        return std::unexpected(EngineError::auth(
            fmt::format("{} sign-in failed: {}", input.label, response.error().text)));
    }
    if (!response->success()) {
        return std::unexpected(EngineError::auth(
            fmt::format("{} returned {}: {}", input.label, oauth::status_text(*response),
                        failure_body_excerpt(response->body))));
    }
    // Both failure cases have returned by now, so the expected holds a value that can be moved
    // out.
    return std::move(*response);
}

}  // namespace quorvel::engine::auth::integration
